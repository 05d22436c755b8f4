// The cipher a token's data block passes through: STA ("07") under the first 16 key digits or
// MISTY1 ("11") under 32 key digits, chosen by the algorithm code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sts/Block.h"

namespace zub6::sts {

enum class Algorithm { Sta, Misty1 };

// 7 and 11 are the only codes; anything else has no algorithm.
std::optional<Algorithm> AlgorithmFromCode(int code);
// "07" or "11", the text that also enters the DKGA04 derivation.
std::string AlgorithmCode(Algorithm algorithm);

class TokenCipher {
public:
    // A decoder key as hex text of either case. STA needs at least 16 digits and uses the first 16;
    // MISTY1 needs at least 32 and uses the first 32. Too short or not hex: no cipher.
    static std::optional<TokenCipher> Make(Algorithm algorithm, std::string_view keyText);

    Algorithm algorithm() const { return algorithm_; }
    std::uint64_t Encrypt(std::uint64_t block) const;
    std::uint64_t Decrypt(std::uint64_t block) const;

private:
    TokenCipher(Algorithm algorithm, const Key128& key) : algorithm_(algorithm), key_(key) {}
    Algorithm algorithm_;
    Key128 key_;  // STA uses the first 8 bytes
};

}  // namespace zub6::sts
