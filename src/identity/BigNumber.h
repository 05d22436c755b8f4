// Big numbers as big-endian byte strings: hex text conversion and the modular inverse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/Hex.h"

namespace zub6 {

// Upper-case hex without leading zero bytes ("0" for zero); a value below 0x10 in its top byte keeps its
// leading zero digit ("0A1B", not "A1B"). This is how scalars and signature halves are stored.
[[nodiscard]] std::string BigNumberHex(std::span<const std::uint8_t> value);

// Non-empty text of hex digits of either case, any length (odd too); no sign, blanks or prefix.
// The magnitude comes back without leading zero bytes (zero is the empty byte string).
[[nodiscard]] std::optional<Bytes> BigNumberFromHex(std::string_view text);

// a^-1 mod modulus, as many bytes as the modulus; empty when no inverse exists (or a is zero).
[[nodiscard]] std::optional<Bytes> ModInverse(std::span<const std::uint8_t> a, std::span<const std::uint8_t> modulus);

}  // namespace zub6
