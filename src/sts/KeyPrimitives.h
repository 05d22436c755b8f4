// The two library primitives the decoder key derivations need, over the module's OpenSSL wrappers.
#pragma once

#include <cstdint>
#include <span>

#include "core/Hex.h"

namespace zub6::sts {

// One DES block in the encryption direction; key bytes of any parity are used as they are.
std::uint64_t DesEncrypt(std::uint64_t key, std::uint64_t block);

Bytes HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

}  // namespace zub6::sts
