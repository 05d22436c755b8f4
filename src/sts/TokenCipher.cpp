/*
 * Binds a parsed decoder key to one of the two token algorithms and sends 64-bit blocks to STA or
 * MISTY1. Make is the only way to get a cipher. It checks the key text's length and hex form once,
 * so Encrypt and Decrypt only pick the algorithm and reshape the key.
 */
#include "sts/TokenCipher.h"

#include <algorithm>

#include "core/Hex.h"
#include "sts/Misty1.h"
#include "sts/Sta.h"

namespace zub6::sts {

std::optional<Algorithm> AlgorithmFromCode(int code) {
    if (code == 7) return Algorithm::Sta;
    if (code == 11) return Algorithm::Misty1;
    return std::nullopt;
}

std::string AlgorithmCode(Algorithm algorithm) { return algorithm == Algorithm::Sta ? "07" : "11"; }

std::optional<TokenCipher> TokenCipher::Make(Algorithm algorithm, std::string_view keyText) {
    // STA reads 16 hex digits (8 bytes) and MISTY1 reads 32 (16 bytes). Digits beyond those are
    // ignored.
    const std::size_t digits = algorithm == Algorithm::Sta ? 16 : 32;
    if (keyText.size() < digits) return std::nullopt;
    const auto bytes = FromHex(keyText.substr(0, digits));
    if (!bytes) return std::nullopt;
    // For STA only key[0..7] are filled, and the remaining bytes stay zero.
    Key128 key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return TokenCipher(algorithm, key);
}

std::uint64_t TokenCipher::Encrypt(std::uint64_t block) const {
    // STA takes the first 8 key bytes as one 64-bit value. MISTY1 takes all 16 bytes and works on
    // the block in byte form.
    if (algorithm_ == Algorithm::Sta) {
        Block k{};
        std::copy_n(key_.begin(), 8, k.begin());
        return StaEncrypt(BlockValue(k), block);
    }
    return BlockValue(Misty1Encrypt(key_, ValueBlock(block)));
}

std::uint64_t TokenCipher::Decrypt(std::uint64_t block) const {
    if (algorithm_ == Algorithm::Sta) {
        Block k{};
        std::copy_n(key_.begin(), 8, k.begin());
        return StaDecrypt(BlockValue(k), block);
    }
    return BlockValue(Misty1Decrypt(key_, ValueBlock(block)));
}

}  // namespace zub6::sts
