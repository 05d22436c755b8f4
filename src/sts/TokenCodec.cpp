/*
 * Turns a 48-bit field block into a 66-bit token and back. Encoding appends the CRC check value,
 * encrypts the 64-bit block, puts the 2-bit class above it and swaps the class bits with bits
 * 28..27. It then writes the token as 17 hex or 20 decimal digits. Decoding parses the digits,
 * undoes the swap, refuses classes 1 and 3, decrypts and compares the check value before
 * extracting fields.
 */
#include "sts/TokenCodec.h"

#include <array>

namespace zub6::sts {

// Bits are processed least significant first. A set low bit shifts out and XORs 0xA001.
std::uint16_t TokenCrc16(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t reg = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        reg = static_cast<std::uint16_t>(reg ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? static_cast<std::uint16_t>(reg >> 1 ^ 0xA001u) : static_cast<std::uint16_t>(reg >> 1);
    }
    // A final register of 0x1234 is returned as 0x3412.
    return static_cast<std::uint16_t>(reg << 8 | reg >> 8);
}

bool IsCurrencyVariant(unsigned tokenClass, unsigned subclass) {
    return tokenClass == kCreditClass && subclass >= 4 && subclass <= 7;
}

// Byte 0 holds the 2-bit class and bytes 1..6 the field block, most significant first. The CRC
// covers 7 bytes, or 8 when the currency variant appends 0x01.
std::uint16_t TokenCheckValue(unsigned tokenClass, std::uint64_t fields48) {
    std::array<std::uint8_t, 8> input{};
    input[0] = static_cast<std::uint8_t>(tokenClass & 3u);
    for (std::size_t i = 0; i < 6; ++i) input[1 + i] = static_cast<std::uint8_t>(fields48 >> (40 - 8 * i));
    const unsigned subclass = static_cast<unsigned>(fields48 >> 44) & 0xFu;
    std::size_t count = 7;
    if (IsCurrencyVariant(tokenClass, subclass)) input[count++] = 0x01;
    return TokenCrc16(input.data(), count);
}

// Class 2 (high = 2) moves 1 into bit 28 and 0 into bit 27, and the old bits 28 and 27 go into the
// class bits. A second call swaps them back.
Token66 TransposeClassBits(Token66 t) {
    const std::uint64_t b65 = t.high >> 1 & 1u, b64 = t.high & 1u;
    const std::uint64_t b28 = t.low >> 28 & 1u, b27 = t.low >> 27 & 1u;
    t.high = static_cast<std::uint8_t>((t.high & ~3u) | b28 << 1 | b27);
    t.low = (t.low & ~(std::uint64_t{3} << 27)) | b65 << 28 | b64 << 27;
    return t;
}

namespace {

// The value as three 32-bit limbs, most significant first.
using Limbs = std::array<std::uint64_t, 3>;

Limbs ToLimbs(const Token66& t) { return {t.high, t.low >> 32, t.low & 0xFFFFFFFFu}; }

}  // namespace

// Divides the three-limb value by 10 twenty times, filling digits from the right. Since rem < 10,
// rem << 32 | limb stays below 10 * 2^32. Twenty digits cover any 66-bit value, which is below
// 2^66 ≈ 7.38e19.
std::string TokenDigits(const Token66& t) {
    Limbs limbs = ToLimbs(t);
    std::string out(20, '0');
    for (int pos = 19; pos >= 0; --pos) {
        std::uint64_t rem = 0;
        for (auto& limb : limbs) {
            const std::uint64_t cur = rem << 32 | limb;
            limb = cur / 10;
            rem = cur % 10;
        }
        out[static_cast<std::size_t>(pos)] = static_cast<char>('0' + rem);
    }
    return out;
}

// The first digit shows only the low nibble of high, which is bits 67..64.
std::string TokenHex(const Token66& t) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(17, '0');
    out[0] = kDigits[t.high & 0xFu];
    for (std::size_t i = 0; i < 16; ++i) out[1 + i] = kDigits[t.low >> (60 - 4 * i) & 0xFu];
    return out;
}

// Each digit multiplies the limbs by 10 and adds, carrying from the lowest limb up. Only limb 0's
// low 8 bits are kept. 'A' (0x41) minus '0' is 17, so it counts as 1. Characters past the
// twentieth are ignored.
Token66 ParseTokenDigits(std::string_view digits) {
    Limbs limbs{};  // low 96 bits are plenty for 20 digits
    for (std::size_t i = 0; i < digits.size() && i < 20; ++i) {
        const std::uint64_t d = static_cast<std::uint64_t>(static_cast<unsigned char>(digits[i]) - '0') & 0xFu;
        std::uint64_t carry = d;
        for (int l = 2; l >= 0; --l) {
            const std::uint64_t cur = limbs[static_cast<std::size_t>(l)] * 10 + carry;
            limbs[static_cast<std::size_t>(l)] = cur & 0xFFFFFFFFu;
            carry = cur >> 32;
        }
    }
    return Token66{static_cast<std::uint8_t>(limbs[0] & 0xFFu), limbs[1] << 32 | limbs[2]};
}

TokenForms EncodeToken(unsigned tokenClass, std::uint64_t fields48, const TokenCipher& cipher) {
    fields48 &= 0xFFFFFFFFFFFFull;
    const std::uint64_t block = fields48 << 16 | TokenCheckValue(tokenClass, fields48);
    // Only the low 2 bits of the class go above the encrypted block.
    const Token66 plain{static_cast<std::uint8_t>(tokenClass & 3u), cipher.Encrypt(block)};
    const Token66 token = TransposeClassBits(plain);
    return {TokenHex(token), TokenDigits(token)};
}

std::string DecodeStatusText(DecodeStatus status) {
    switch (status) {
        case DecodeStatus::Ok:
            return "0";
        case DecodeStatus::CheckValueMismatch:
            return "03";
        case DecodeStatus::ClassRefused:
            return "80";
    }
    // Reached only for a value outside the three enumerators.
    return "03";
}

DecodedToken DecodeToken(std::string_view digits, const TokenCipher& cipher) {
    const Token66 token = TransposeClassBits(ParseTokenDigits(digits));
    DecodedToken out;
    // The class is read after undoing the swap, because the token digits carry it at bits 28..27.
    out.tokenClass = token.high & 3u;
    if (out.tokenClass == 1 || out.tokenClass == 3) {
        out.status = DecodeStatus::ClassRefused;
        return out;
    }
    // Classes 1 and 3 are never decrypted. Their status is set while subclass, TID and amount stay
    // 0.
    const std::uint64_t plain = cipher.Decrypt(token.low);
    const std::uint64_t fields48 = plain >> 16;
    if (TokenCheckValue(out.tokenClass, fields48) != static_cast<std::uint16_t>(plain & 0xFFFFu)) {
        out.status = DecodeStatus::CheckValueMismatch;
        return out;
    }
    out.subclass = static_cast<unsigned>(fields48 >> 44) & 0xFu;
    // Subclass 3 and 4 management tokens carry key digits where other tokens carry TID and amount,
    // so these fields stay 0 for them.
    const bool firstKeyChangeTokens = out.tokenClass == kManagementClass && (out.subclass == 3 || out.subclass == 4);
    if (!firstKeyChangeTokens) {
        out.tid = static_cast<std::uint32_t>(plain >> 32) & 0xFFFFFFu;
        out.amount = static_cast<std::uint32_t>(plain >> 16) & 0xFFFFu;
    }
    return out;
}

}  // namespace zub6::sts
