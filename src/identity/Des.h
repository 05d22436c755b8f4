// Single-block DES encryption (ECB, one 8-byte block) with a key of any parity, as the decoder key
// derivation needs it.
#pragma once

#include <cstdint>
#include <span>

#include "core/Hex.h"

namespace zub6 {

// The 8-byte encryption of an 8-byte block; parity bits of the key are ignored. Empty when the key or
// the block is not exactly 8 bytes.
[[nodiscard]] Bytes DesEncryptBlock(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block);

}  // namespace zub6
