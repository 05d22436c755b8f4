// The message check value: CRC-16/ARC over the message text ("123456789" gives BB3D), written as four
// upper-case hex digits. It never covers the TCP header or the CR.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zub6 {

std::uint16_t ComputeCheckValue(std::string_view text);
std::string FormatCheckValue(std::uint16_t value);  // "%04X"
// Exactly four hex digits of either case; empty when the text is anything else.
std::optional<std::uint16_t> ReadCheckValue(std::string_view digits);

}  // namespace zub6
