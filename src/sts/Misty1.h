// MISTY1 (RFC 2994, algorithm code "11"): 64-bit block, 128-bit key, eight rounds. The key schedule is
// computed afresh for every call.
#pragma once

#include "sts/Block.h"

namespace zub6::sts {

Block Misty1Encrypt(const Key128& key, const Block& block);
Block Misty1Decrypt(const Key128& key, const Block& block);

}  // namespace zub6::sts
