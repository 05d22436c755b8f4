/*
 * Adapts the module's DES and HMAC wrappers to the 64-bit integers and byte spans the decoder key
 * rules use.
 */
#include "sts/KeyPrimitives.h"

#include <algorithm>

#include "identity/Des.h"
#include "identity/Digest.h"
#include "sts/Block.h"

namespace zub6::sts {

std::uint64_t DesEncrypt(std::uint64_t key, std::uint64_t block) {
    const Block k = ValueBlock(key);
    const Block b = ValueBlock(block);
    const Bytes out = DesEncryptBlock(k, b);
    Block c{};
    // At most eight output bytes are copied. A shorter result leaves the low bytes zero.
    std::copy_n(out.begin(), std::min<std::size_t>(out.size(), 8), c.begin());
    return BlockValue(c);
}

Bytes HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    return zub6::HmacSha256(key, message);
}

}  // namespace zub6::sts
