// DES through the library's low-level key schedule: the EVP cipher lives only in the legacy provider,
// and the unchecked schedule accepts keys whatever their parity bits say.
#include "identity/Des.h"

#include <cstring>

#include <openssl/crypto.h>

// The low-level DES interface is deprecated in OpenSSL 3.0 but still present; silence that here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace zub6 {

Bytes DesEncryptBlock(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block) {
    if (key.size() != 8 || block.size() != 8) return {};
    DES_cblock keyBlock;
    std::memcpy(keyBlock, key.data(), 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&keyBlock, &schedule);

    DES_cblock in;
    DES_cblock out;
    std::memcpy(in, block.data(), 8);
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);

    Bytes result(out, out + 8);
    OPENSSL_cleanse(&schedule, sizeof schedule);
    OPENSSL_cleanse(keyBlock, sizeof keyBlock);
    return result;
}

}  // namespace zub6

#pragma GCC diagnostic pop
