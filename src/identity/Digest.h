// One-shot digests and HMACs (SHA-384, SHA-1, HMAC-SHA-384, HMAC-SHA-256) and the digest text of the
// identity rules. Each returns empty bytes only when the library itself fails (out of memory).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/Hex.h"

namespace zub6 {

[[nodiscard]] Bytes Sha384(std::span<const std::uint8_t> data);
[[nodiscard]] Bytes Sha384(std::string_view text);
[[nodiscard]] Bytes Sha1(std::span<const std::uint8_t> data);
[[nodiscard]] Bytes Sha1(std::string_view text);

[[nodiscard]] Bytes HmacSha384(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
[[nodiscard]] Bytes HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// The SHA-384 digest as 96 upper-case hex digits.
[[nodiscard]] std::string Sha384Hex(std::span<const std::uint8_t> data);
[[nodiscard]] std::string Sha384Hex(std::string_view text);

// Bytes of a text taken as 8-bit characters, for the functions above.
inline std::span<const std::uint8_t> TextBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zub6
