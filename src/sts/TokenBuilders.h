// Token builders: one transfer token (credit or management), a key change set of two, three or four
// tokens, and the verification of a presented token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Random.h"
#include "sts/TokenCodec.h"

namespace zub6::sts {

// Where the 4-bit random field comes from when the token is not a currency transfer: 5 while FixRND is
// ticked, otherwise the generator seeded with the time in whole seconds, value modulo 16.
struct RndRule {
    bool fixRnd = true;
    RandomSource* random = nullptr;
    std::uint32_t seedSeconds = 0;
};

unsigned TransferRnd(unsigned tokenClass, unsigned subclass, std::uint32_t amount, const RndRule& rule);

// subclass, TID and amount are cut to their fields (4, 24 and 16 bits; a currency transfer carries
// amount bits 19..16 in the random field).
TokenForms BuildTransferToken(const TokenCipher& cipher, unsigned tokenClass, unsigned subclass, std::uint32_t tid,
                              std::uint32_t amount, const RndRule& rule);

// Attributes of the register that holds the new key, as read from it, plus the request's new tariff index.
struct KeyChangeAttributes {
    unsigned ken = 0;
    unsigned krn = 0;
    unsigned kt = 0;
    std::uint32_t sgc = 0;
    unsigned tariff = 0;
    int oldBaseDate = 0;
    int newBaseDate = 0;
};

struct KeyChangeSet {
    std::vector<TokenForms> tokens;
    std::string ro;  // "0" or "1"
};

// Sets of two and three go out under STA with the old key's first 16 digits, the set of four under
// MISTY1 with 32 digits. Empty when count is not 2 to 4, when a key is not hex, or when the set of four
// lacks 32 digits of the old or the new key.
std::optional<KeyChangeSet> BuildKeyChangeSet(std::string_view oldKeyText, std::string_view newKeyText, int count,
                                              const KeyChangeAttributes& attrs);

// DecodeToken under the decoder key.
DecodedToken VerifyToken(std::string_view digits, const TokenCipher& cipher);

// The TID's top eight bits below the key expiry number.
bool TidBelowKeyExpiry(std::uint32_t tid, int ken);

}  // namespace zub6::sts
