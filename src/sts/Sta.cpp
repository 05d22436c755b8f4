/*
 * Implements the 16-round STA substitution and permutation cipher on 64-bit values, plus wrappers
 * on Block. Each round substitutes the sixteen nibbles through one of two 4-bit tables and moves
 * bits through a 64-entry permutation. The round key nibble at the same position picks the table,
 * and the round key rotates by one bit per round. The permutation runs through byte-indexed mask
 * tables, which MakeTables builds at compile time from the entry lists.
 */
#include "sts/Sta.h"

#include <bit>

namespace zub6::sts {
namespace {

// Tables as published for the algorithm; the inverses are stored, not computed.
constexpr std::uint8_t kS1[16] = {14, 10, 7, 9, 12, 3, 2, 5, 13, 0, 15, 1, 4, 8, 6, 11};
constexpr std::uint8_t kS2[16] = {12, 8, 2, 13, 7, 6, 1, 3, 11, 5, 9, 15, 0, 4, 10, 14};
constexpr std::uint8_t kS1Inv[16] = {9, 11, 6, 5, 12, 7, 14, 2, 13, 3, 1, 15, 4, 8, 0, 10};
constexpr std::uint8_t kS2Inv[16] = {12, 6, 2, 7, 13, 9, 5, 4, 1, 10, 14, 8, 0, 3, 15, 11};

// Entry j: where input bit j goes (bit 0 = least significant).
constexpr std::uint8_t kP[64] = {55, 42, 10, 18, 24, 21, 44, 35, 2,  22, 56, 43, 27, 58, 9,  50, 6,  36, 12, 61, 37, 38,
                                 53, 16, 62, 3,  7,  4,  32, 20, 63, 25, 51, 52, 54, 33, 49, 19, 46, 29, 48, 31, 23, 30,
                                 41, 28, 13, 5,  40, 60, 39, 11, 15, 17, 1,  0,  57, 34, 59, 8,  47, 14, 45, 26};
constexpr std::uint8_t kPInv[64] = {55, 54, 8,  25, 27, 47, 16, 26, 59, 14, 2,  51, 18, 46, 61, 52,
                                    23, 53, 3,  37, 29, 5,  9,  42, 4,  31, 63, 12, 45, 39, 43, 41,
                                    28, 35, 57, 7,  17, 20, 21, 50, 48, 44, 1,  11, 6,  62, 38, 60,
                                    40, 36, 15, 32, 33, 22, 34, 0,  10, 56, 13, 58, 49, 19, 24, 30};

// A bit permutation as eight byte-indexed tables of output masks, built from the entry list at compile
// time: the output is the OR of the masks of the eight input bytes.
struct PermutationTables {
    // masks[b][v] holds the output bits produced when input byte b (byte 0 = bits 7..0) has the
    // value v.
    std::uint64_t masks[8][256];
};

// For each byte position and each of its 256 values, sets the target bit of every set input bit.
// So masks[1][0x01] holds the single bit table[8], the destination of input bit 8.
constexpr PermutationTables MakeTables(const std::uint8_t (&table)[64]) {
    PermutationTables t{};
    for (unsigned byte = 0; byte < 8; ++byte)
        for (unsigned value = 0; value < 256; ++value)
            for (unsigned bit = 0; bit < 8; ++bit)
                if (value >> bit & 1u) t.masks[byte][value] |= std::uint64_t{1} << table[8 * byte + bit];
    return t;
}

// Both tables are constant-evaluated, so no permutation setup runs at startup.
constexpr PermutationTables kPTables = MakeTables(kP);
constexpr PermutationTables kPInvTables = MakeTables(kPInv);

// Eight table lookups replace 64 single-bit moves. This is correct because each input bit lands in
// exactly the bit its mask names.
std::uint64_t Permute(std::uint64_t x, const PermutationTables& t) {
    std::uint64_t out = 0;
    for (unsigned byte = 0; byte < 8; ++byte) out |= t.masks[byte][x >> (8 * byte) & 0xFFu];
    return out;
}

// Nibble i counts from the most significant nibble (bits 63..60) as nibble 0.
unsigned Nibble(std::uint64_t v, unsigned i) { return static_cast<unsigned>(v >> (60 - 4 * i)) & 0xFu; }

}  // namespace

// The round key starts as the complemented key rotated right by 12 and rotates left by 1 after
// every round. A round key nibble with its top bit set (for example 0xA) picks kS2, and one
// without it (for example 0x7) picks kS1.
std::uint64_t StaEncrypt(std::uint64_t key, std::uint64_t block) {
    std::uint64_t k = std::rotr(~key, 12);
    std::uint64_t x = block;
    for (int round = 0; round < 16; ++round) {
        // Substituted nibbles are placed at the same position they were read from, most
        // significant first, before the permutation.
        std::uint64_t substituted = 0;
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned d = Nibble(x, i);
            const unsigned s = (Nibble(k, i) & 8u) ? kS2[d] : kS1[d];
            substituted |= std::uint64_t{s} << (60 - 4 * i);
        }
        x = Permute(substituted, kPTables);
        k = std::rotl(k, 1);
    }
    return x;
}

// Runs in the order inverse permutation, then inverse substitution. It starts from the key as
// given and rotates it right by 1 per round. The low bit of each key nibble picks kS1Inv when set
// and kS2Inv otherwise.
std::uint64_t StaDecrypt(std::uint64_t key, std::uint64_t block) {
    std::uint64_t k = key;
    std::uint64_t x = block;
    for (int round = 0; round < 16; ++round) {
        const std::uint64_t permuted = Permute(x, kPInvTables);
        x = 0;
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned d = Nibble(permuted, i);
            const unsigned s = (Nibble(k, i) & 1u) ? kS1Inv[d] : kS2Inv[d];
            x |= std::uint64_t{s} << (60 - 4 * i);
        }
        k = std::rotr(k, 1);
    }
    return x;
}

// Converts the 8-byte key and block to 64-bit values through BlockValue and back through
// ValueBlock.
Block StaEncrypt(const Block& key, const Block& block) {
    return ValueBlock(StaEncrypt(BlockValue(key), BlockValue(block)));
}

Block StaDecrypt(const Block& key, const Block& block) {
    return ValueBlock(StaDecrypt(BlockValue(key), BlockValue(block)));
}

}  // namespace zub6::sts
