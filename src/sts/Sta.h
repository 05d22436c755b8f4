// STA, the standard transfer algorithm (algorithm code "07"): a 16-round 64-bit substitution and
// permutation cipher under a 64-bit key. The same stored key serves both directions.
#pragma once

#include <cstdint>

#include "sts/Block.h"

namespace zub6::sts {

Block StaEncrypt(const Block& key, const Block& block);
Block StaDecrypt(const Block& key, const Block& block);

// The same on 64-bit values (bit 63 is the first bit of byte 0).
std::uint64_t StaEncrypt(std::uint64_t key, std::uint64_t block);
std::uint64_t StaDecrypt(std::uint64_t key, std::uint64_t block);

}  // namespace zub6::sts
