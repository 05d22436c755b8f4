// A second way back from a token to its fields for the tests: 128-bit arithmetic on the decimal
// digits, the class bits put back by hand, the block cipher called directly, the check value recomputed.
#pragma once

#include <cstdint>
#include <string>

#include "core/Hex.h"
#include "sts/Misty1.h"
#include "sts/Sta.h"
#include "sts/TokenCodec.h"

namespace zub6::sts::test {

__extension__ typedef unsigned __int128 U128;

// The accessors read the decrypted block as follows: subclass in the top 4 bits, rnd in the next
// 4, tid in bits 32 to 55 and amount in bits 16 to 31. The check value sits in the low 16 bits,
// and payload44 is the 44 bits above it.
struct PlainToken {
    bool checkValueOk = false;
    unsigned tokenClass = 0;
    std::uint64_t block = 0;  // decrypted data block
    unsigned subclass() const { return static_cast<unsigned>(block >> 60); }
    unsigned rnd() const { return static_cast<unsigned>(block >> 56) & 0xF; }
    std::uint32_t tid() const { return static_cast<std::uint32_t>(block >> 32) & 0xFFFFFF; }
    std::uint32_t amount() const { return static_cast<std::uint32_t>(block >> 16) & 0xFFFF; }
    std::uint64_t payload44() const { return block >> 16 & 0xFFFFFFFFFFFull; }
};

inline PlainToken OpenToken(const std::string& digits, const std::string& keyHex, bool misty) {
    U128 v = 0;
    for (const char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
    const auto bit = [&](int i) { return static_cast<unsigned>(v >> i) & 1u; };
    // The class travels in bits 28 and 27 of the number, and those two block bits travel in bits
    // 65 and 64; swapping them back rebuilds the 64-bit block before decryption.
    const unsigned b65 = bit(28), b64 = bit(27), b28 = bit(65), b27 = bit(64);
    std::uint64_t low = static_cast<std::uint64_t>(v);
    low = (low & ~(std::uint64_t{3} << 27)) | std::uint64_t{b28} << 28 | std::uint64_t{b27} << 27;
    PlainToken p;
    p.tokenClass = b65 << 1 | b64;
    const Bytes key = *FromHex(keyHex);
    if (misty) {
        Key128 k{};
        std::copy(key.begin(), key.begin() + 16, k.begin());
        p.block = BlockValue(Misty1Decrypt(k, ValueBlock(low)));
    } else {
        std::uint64_t k = 0;
        // The STA key is the first 8 key bytes read big-endian; MISTY1 takes the first 16 bytes.
        for (int i = 0; i < 8; ++i) k = k << 8 | key[static_cast<std::size_t>(i)];
        p.block = StaDecrypt(k, low);
    }
    // The check value covers the class byte and the block's six bytes above its check value; for
    // class 0 subclasses 4 to 7 an eighth byte, 0x01, is included too.
    std::uint8_t crcInput[8] = {static_cast<std::uint8_t>(p.tokenClass)};
    for (int i = 0; i < 6; ++i) crcInput[1 + i] = static_cast<std::uint8_t>(p.block >> (56 - 8 * i));
    const unsigned sub = p.subclass();
    const std::size_t n = (p.tokenClass == 0 && sub >= 4 && sub <= 7) ? 8 : 7;
    crcInput[7] = 0x01;
    p.checkValueOk = TokenCrc16(crcInput, n) == (p.block & 0xFFFF);
    return p;
}

}  // namespace zub6::sts::test
