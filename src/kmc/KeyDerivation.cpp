/*
 * Derives the MAC key and KEK from one SHA-384 block and cuts HMAC-SHA-384 tags to 24 bytes. An
 * unexpected digest size yields empty keys or an empty tag rather than short ones.
 */
#include "kmc/KeyDerivation.h"

#include "identity/Digest.h"

namespace zub6 {
namespace {

constexpr std::size_t kHalf = 24;

}  // namespace

SessionKeys DeriveSessionKeys(const Bytes& z, const Bytes& fixedInfo) {
    Bytes input = z;
    // Counter 1, big-endian: a single 48-byte digest covers both 24-byte keys.
    const std::uint8_t counter[] = {0x00, 0x00, 0x00, 0x01};
    input.insert(input.end(), std::begin(counter), std::end(counter));
    input.insert(input.end(), fixedInfo.begin(), fixedInfo.end());
    const Bytes k = Sha384(input);
    if (k.size() != 2 * kHalf) return {};
    return SessionKeys{Bytes(k.begin(), k.begin() + kHalf), Bytes(k.begin() + kHalf, k.end())};
}

Bytes MacTag(const Bytes& macKey, const Bytes& macData) {
    Bytes mac = HmacSha384(macKey, macData);
    if (mac.size() < kHalf) return {};
    mac.resize(kHalf);
    return mac;
}

}  // namespace zub6
