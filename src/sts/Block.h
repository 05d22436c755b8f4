// The 64-bit block the token ciphers work on, most significant byte first, and its integer form.
#pragma once

#include <array>
#include <cstdint>

namespace zub6::sts {

using Block = std::array<std::uint8_t, 8>;
using Key128 = std::array<std::uint8_t, 16>;

constexpr std::uint64_t BlockValue(const Block& b) {
    std::uint64_t v = 0;
    for (const std::uint8_t byte : b) v = v << 8 | byte;
    return v;
}

constexpr Block ValueBlock(std::uint64_t v) {
    Block b{};
    for (int i = 7; i >= 0; --i) {
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
    return b;
}

}  // namespace zub6::sts
