/*
 * Implements the MISTY1 block cipher with its key schedule, FI, FO and FL functions, and the
 * encrypt and decrypt functions built on them. Each call to Misty1Encrypt or Misty1Decrypt first
 * builds a KeySchedule from the 16 key bytes. It then splits the block into two big-endian 32-bit
 * halves and runs the rounds, indexing the schedule by round number. No state is kept between
 * calls.
 */
#include "sts/Misty1.h"

#include <cstdint>

namespace zub6::sts {
namespace {

#include "sts/Misty1Tables.inc"

using u16 = std::uint16_t;
using u32 = std::uint32_t;

// EK[0..7] the key words, EK[8..15] the words expanded through FI.
struct KeySchedule {
    u16 ek[16];
};

// Splits the 16-bit input into a 9-bit high part and a 7-bit low part and passes them through the
// S9 and S7 tables in three steps. The key is mixed in between, with its top 7 bits on the 7-bit
// part and its low 9 bits on the 9-bit part. The result packs the 7-bit part above the 9-bit part.
u16 FI(u16 in, u16 key) {
    unsigned d9 = in >> 7;
    unsigned d7 = in & 0x7Fu;
    d9 = kS9[d9] ^ d7;
    d7 = (kS7[d7] ^ d9) & 0x7Fu;
    d7 ^= key >> 9;
    d9 ^= key & 0x1FFu;
    d9 = kS9[d9] ^ d7;
    return static_cast<u16>(d7 << 9 | d9);
}

// The key bytes are read pairwise big-endian, so ek[0] = key[0] << 8 | key[1]. Each expanded word
// uses its neighbour as FI key, wrapping so that ek[15] = FI(ek[7], ek[0]).
KeySchedule Schedule(const Key128& key) {
    KeySchedule s{};
    for (std::size_t i = 0; i < 8; ++i) s.ek[i] = static_cast<u16>(key[2 * i] << 8 | key[2 * i + 1]);
    for (std::size_t i = 0; i < 8; ++i) s.ek[i + 8] = FI(s.ek[i], s.ek[(i + 1) % 8]);
    return s;
}

// Three FI layers over the two 16-bit halves, with every index wrapped mod 8. For k = 6 the first
// layer XORs ek[6] and runs FI under ek[(11 % 8) + 8] = ek[11].
u32 FO(const KeySchedule& s, u32 in, unsigned k) {
    const u16* ek = s.ek;
    u16 t0 = static_cast<u16>(in >> 16);
    u16 t1 = static_cast<u16>(in);
    t0 = static_cast<u16>(t0 ^ ek[k]);
    t0 = FI(t0, ek[(k + 5) % 8 + 8]);
    t0 = static_cast<u16>(t0 ^ t1);
    t1 = static_cast<u16>(t1 ^ ek[(k + 2) % 8]);
    t1 = FI(t1, ek[(k + 1) % 8 + 8]);
    t1 = static_cast<u16>(t1 ^ t0);
    t0 = static_cast<u16>(t0 ^ ek[(k + 7) % 8]);
    t0 = FI(t0, ek[(k + 3) % 8 + 8]);
    t0 = static_cast<u16>(t0 ^ t1);
    t1 = static_cast<u16>(t1 ^ ek[(k + 4) % 8]);
    return u32{t1} << 16 | t0;
}

// The FL layer's two key words for index k.
void FlKeys(const KeySchedule& s, unsigned k, u16& andKey, u16& orKey) {
    // Even and odd indices draw on different schedule words. For k = 8: ek[4] and ek[(4 + 6) % 8 +
    // 8] = ek[10]. For k = 3: ek[(1 + 2) % 8 + 8] = ek[11] and ek[(1 + 4) % 8] = ek[5].
    if (k % 2 == 0) {
        andKey = s.ek[k / 2];
        orKey = s.ek[(k / 2 + 6) % 8 + 8];
    } else {
        andKey = s.ek[((k - 1) / 2 + 2) % 8 + 8];
        orKey = s.ek[((k - 1) / 2 + 4) % 8];
    }
}

// The AND step changes the low half from the high half, then the OR step changes the high half
// from the new low half.
u32 FL(const KeySchedule& s, u32 in, unsigned k) {
    u16 a = 0, o = 0;
    FlKeys(s, k, a, o);
    u16 d0 = static_cast<u16>(in >> 16);
    u16 d1 = static_cast<u16>(in);
    d1 = static_cast<u16>(d1 ^ (d0 & a));
    d0 = static_cast<u16>(d0 ^ (d1 | o));
    return u32{d0} << 16 | d1;
}

// Undoes FL by running its two XOR steps in reverse order under the same keys: first the OR step
// on the high half, then the AND step on the low half.
u32 FLInv(const KeySchedule& s, u32 in, unsigned k) {
    u16 a = 0, o = 0;
    FlKeys(s, k, a, o);
    u16 d0 = static_cast<u16>(in >> 16);
    u16 d1 = static_cast<u16>(in);
    d0 = static_cast<u16>(d0 ^ (d1 | o));
    d1 = static_cast<u16>(d1 ^ (d0 & a));
    return u32{d0} << 16 | d1;
}

// Four bytes from offset at, most significant first.
u32 Word(const Block& b, unsigned at) {
    return u32{b[at]} << 24 | u32{b[at + 1]} << 16 | u32{b[at + 2]} << 8 | u32{b[at + 3]};
}

Block Join(u32 hi, u32 lo) { return ValueBlock(std::uint64_t{hi} << 32 | lo); }

}  // namespace

// Each loop pass applies FL to both halves with indices r and r + 1, then two FO rounds. The four
// passes give eight rounds. Indices 8 and 9 are used for the last FL layer, and the halves are
// written out swapped.
Block Misty1Encrypt(const Key128& key, const Block& block) {
    const KeySchedule s = Schedule(key);
    u32 d0 = Word(block, 0);
    u32 d1 = Word(block, 4);
    for (unsigned r = 0; r < 8; r += 2) {
        d0 = FL(s, d0, r);
        d1 = FL(s, d1, r + 1);
        d1 ^= FO(s, d0, r);
        d0 ^= FO(s, d1, r + 1);
    }
    d0 = FL(s, d0, 8);
    d1 = FL(s, d1, 9);
    return Join(d1, d0);
}

// Reads the halves in the swapped order Encrypt writes them, then walks the round indices from 6
// down to 0, running each pass's steps in reverse.
Block Misty1Decrypt(const Key128& key, const Block& block) {
    const KeySchedule s = Schedule(key);
    u32 d1 = Word(block, 0);
    u32 d0 = Word(block, 4);
    d0 = FLInv(s, d0, 8);
    d1 = FLInv(s, d1, 9);
    for (int r = 6; r >= 0; r -= 2) {
        const unsigned k = static_cast<unsigned>(r);
        d0 ^= FO(s, d1, k + 1);
        d1 ^= FO(s, d0, k);
        d0 = FLInv(s, d0, k);
        d1 = FLInv(s, d1, k + 1);
    }
    return Join(d0, d1);
}

}  // namespace zub6::sts
