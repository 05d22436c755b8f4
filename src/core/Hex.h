// Binary values travel and are stored as hexadecimal text; these convert at the edges of algorithms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zub6 {

using Bytes = std::vector<std::uint8_t>;

std::string ToHex(std::span<const std::uint8_t> bytes);  // upper case
// Even-length text of hex digits of either case; empty optional otherwise.
std::optional<Bytes> FromHex(std::string_view text);
bool IsHexText(std::string_view text);       // every character 0-9, A-F, a-f (empty counts)
bool IsUpperHexText(std::string_view text);  // every character 0-9, A-F (empty counts)

}  // namespace zub6
