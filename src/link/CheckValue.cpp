#include "link/CheckValue.h"

#include <bit>
#include <cstdio>

namespace zub6 {

// Bitwise form without a table: a = low byte of (b ^ c); c = (c >> 8) ^ (a << 7) ^ (a << 6), and
// 0xC001 folded in when a has odd parity. Equal to the reflected 0xA001 polynomial, initial 0.
std::uint16_t ComputeCheckValue(std::string_view text) {
    std::uint32_t c = 0;
    for (const char ch : text) {
        const std::uint32_t a = (static_cast<std::uint8_t>(ch) ^ c) & 0xFFu;
        c = (c >> 8) ^ (a << 7) ^ (a << 6);
        if (std::popcount(a) % 2 != 0) c ^= 0xC001u;
        c &= 0xFFFFu;
    }
    return static_cast<std::uint16_t>(c);
}

std::string FormatCheckValue(std::uint16_t value) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
    return digits;
}

std::optional<std::uint16_t> ReadCheckValue(std::string_view digits) {
    if (digits.size() != 4) return std::nullopt;
    std::uint16_t value = 0;
    for (const char ch : digits) {
        int nibble = 0;
        if (ch >= '0' && ch <= '9')
            nibble = ch - '0';
        else if (ch >= 'A' && ch <= 'F')
            nibble = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f')
            nibble = ch - 'a' + 10;
        else
            return std::nullopt;
        value = static_cast<std::uint16_t>((value << 4) | nibble);
    }
    return value;
}

}  // namespace zub6
