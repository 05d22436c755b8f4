// Digests and HMACs through the EVP interfaces.
#include "identity/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace zub6 {
namespace {

// The buffer is sized from the digest's length and then trimmed to what EVP_Digest wrote. A
// failure gives empty bytes.
Bytes Digest(const EVP_MD* md, std::span<const std::uint8_t> data) {
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) return {};
    out.resize(length);
    return out;
}

// This works like Digest, with the key passed through to HMAC(). A null return from HMAC() gives
// empty bytes.
Bytes Hmac(const EVP_MD* md, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    // HMAC() with a null key pointer is refused even for an empty key; point at the buffer instead.
    static const std::uint8_t kNoKey = 0;
    const std::uint8_t* keyData = key.empty() ? &kNoKey : key.data();
    // The key length is cast to int for HMAC(); the data length is passed as a size.
    if (HMAC(md, keyData, static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length) == nullptr) {
        return {};
    }
    out.resize(length);
    return out;
}

}  // namespace

// Each public function picks its EVP digest and hands it to Digest or Hmac.
Bytes Sha384(std::span<const std::uint8_t> data) { return Digest(EVP_sha384(), data); }
// The text overloads hash the characters' bytes as they stand, with no encoding step.
Bytes Sha384(std::string_view text) { return Sha384(TextBytes(text)); }
Bytes Sha1(std::span<const std::uint8_t> data) { return Digest(EVP_sha1(), data); }
Bytes Sha1(std::string_view text) { return Sha1(TextBytes(text)); }

Bytes HmacSha384(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    return Hmac(EVP_sha384(), key, data);
}

Bytes HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    return Hmac(EVP_sha256(), key, data);
}

// The hex text of the digest; if hashing fails, this is the hex of empty bytes.
std::string Sha384Hex(std::span<const std::uint8_t> data) { return ToHex(Sha384(data)); }
std::string Sha384Hex(std::string_view text) { return ToHex(Sha384(text)); }

}  // namespace zub6
