/*
 * Builds the 48-bit field blocks for transfer tokens and key change sets and passes each through
 * EncodeToken under a TokenCipher. A transfer token takes its 4-bit random field from TransferRnd,
 * which follows RndRule. A key change set picks the cipher from the set size under the old key and
 * spreads the new key's digits and register attributes over two to four management tokens.
 */
#include "sts/TokenBuilders.h"

#include "core/Hex.h"

namespace zub6::sts {

unsigned TransferRnd(unsigned tokenClass, unsigned subclass, std::uint32_t amount, const RndRule& rule) {
    // A currency transfer carries amount bits 19..16 here instead of a random value, so amount
    // 0x30010 gives 3.
    if (IsCurrencyVariant(tokenClass, subclass)) return amount >> 16 & 0xFu;
    if (rule.fixRnd || rule.random == nullptr) return 5;
    // The generator is reseeded from rule.seedSeconds on every call, then draws one value below
    // 16.
    rule.random->Seed(rule.seedSeconds);
    return rule.random->Below(16);
}

TokenForms BuildTransferToken(const TokenCipher& cipher, unsigned tokenClass, unsigned subclass, std::uint32_t tid,
                              std::uint32_t amount, const RndRule& rule) {
    // Masking keeps a wide subclass from spilling into the random field.
    subclass &= 0xFu;
    const unsigned rnd = TransferRnd(tokenClass, subclass, amount, rule);
    // Field layout: subclass in bits 47..44, random value in 43..40, TID in 39..16 and amount in
    // 15..0. TID 0x12345678 keeps only 0x345678.
    const std::uint64_t fields = std::uint64_t{subclass} << 44 | std::uint64_t{rnd} << 40 |
                                 std::uint64_t{tid & 0xFFFFFFu} << 16 | (amount & 0xFFFFu);
    return EncodeToken(tokenClass, fields, cipher);
}

namespace {

// Hex digits first..first+7 (1-based) of the key as a 32-bit value.
std::uint64_t KeyDigits(std::string_view key, std::size_t first) {
    // first is 1-based, so first = 9 reads characters 8..15. OR-ing 0x20 folds upper-case hex
    // letters to lower case. The caller must ensure the text holds first + 6 characters of valid
    // hex.
    std::uint64_t v = 0;
    for (std::size_t i = first - 1; i < first + 7; ++i) {
        const char c = key[i];
        const unsigned n = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        v = v << 4 | n;
    }
    return v;
}

// The payload is cut to 44 bits so that it cannot overwrite the subclass nibble.
std::uint64_t Fields(unsigned subclass, std::uint64_t payload44) {
    return std::uint64_t{subclass} << 44 | (payload44 & 0xFFFFFFFFFFFull);
}

}  // namespace

std::optional<KeyChangeSet> BuildKeyChangeSet(std::string_view oldKeyText, std::string_view newKeyText, int count,
                                              const KeyChangeAttributes& a) {
    if (count < 2 || count > 4) return std::nullopt;
    if ((newKeyText.size() != 16 && newKeyText.size() != 32) || !IsHexText(newKeyText)) return std::nullopt;
    if (count == 4 && newKeyText.size() != 32) return std::nullopt;  // digits 17-24 would not exist
    // The set is encrypted under the old key. MISTY1 also needs 32 old-key digits, and Make
    // returns empty when they are missing.
    const auto cipher = TokenCipher::Make(count == 4 ? Algorithm::Misty1 : Algorithm::Sta, oldKeyText);
    if (!cipher) return std::nullopt;

    KeyChangeSet set;
    // For example, an old base date of 93 and a new one of 14 give 0, and the reverse order gives
    // 1.
    const unsigned ro = a.oldBaseDate < a.newBaseDate ? 1u : 0u;
    set.ro = std::string(1, static_cast<char>('0' + ro));
    const std::uint64_t nkho = KeyDigits(newKeyText, 1);
    // The last eight digits: for a 16-digit key first = 9 (digits 9..16), for a 32-digit key first
    // = 25 (digits 25..32).
    const std::uint64_t nklo = KeyDigits(newKeyText, newKeyText.size() - 7);

    std::vector<std::uint64_t> fields;
    // Subclass 3 holds the high nibble of ken in bits 43..40, krn in 39..36, ro in bit 35, two
    // bits of kt in 33..32 and the first eight key digits in 31..0.
    fields.push_back(Fields(3, std::uint64_t{a.ken >> 4 & 0xFu} << 40 | std::uint64_t{a.krn & 0xFu} << 36 |
                                   std::uint64_t{ro} << 35 | std::uint64_t{a.kt & 3u} << 32 | nkho));
    // Subclass 4 holds the low nibble of ken, the tariff index in bits 39..32 and the last eight
    // key digits.
    fields.push_back(Fields(4, std::uint64_t{a.ken & 0xFu} << 40 | std::uint64_t{a.tariff & 0xFFu} << 32 | nklo));
    if (count == 3) fields.push_back(Fields(8, std::uint64_t{a.sgc & 0xFFFFFFu} << 20));
    // The set of four adds digits 9..16 and 17..24, so together with subclasses 3 and 4 all 32
    // new-key digits are carried. The 24-bit sgc is split into its low 12 bits on subclass 8 and
    // its high 12 bits on subclass 9.
    if (count == 4) {
        fields.push_back(Fields(8, std::uint64_t{a.sgc & 0xFFFu} << 32 | KeyDigits(newKeyText, 9)));
        fields.push_back(Fields(9, std::uint64_t{a.sgc >> 12 & 0xFFFu} << 32 | KeyDigits(newKeyText, 17)));
    }
    // Tokens come out in subclass order 3, 4, then 8 and 9, all as management class under one
    // cipher.
    for (const std::uint64_t f : fields) set.tokens.push_back(EncodeToken(kManagementClass, f, *cipher));
    return set;
}

DecodedToken VerifyToken(std::string_view digits, const TokenCipher& cipher) { return DecodeToken(digits, cipher); }

// Compares TID bits 23..16 with ken, so TID 0x05ABCD with ken 6 gives true and with ken 5 gives
// false.
bool TidBelowKeyExpiry(std::uint32_t tid, int ken) { return static_cast<int>(tid >> 16 & 0xFFu) < ken; }

}  // namespace zub6::sts
