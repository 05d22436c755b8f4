// The 66-bit token: check value, class-bit transposition, the 20-digit and 17-hex forms, and the one
// encode/decode pipeline every token kind passes through. Built on integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sts/TokenCipher.h"

namespace zub6::sts {

// A token value: bits 71..64 in high (a genuine token uses only bits 65..64), bits 63..0 in low.
struct Token66 {
    std::uint8_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const Token66&) const = default;
};

struct TokenForms {
    std::string hex;     // 17 lower-case hex digits of the 66 bits (68 with two zero pad bits)
    std::string digits;  // 20 decimal digits, leading zeros kept
};

constexpr unsigned kCreditClass = 0;      // "00"
constexpr unsigned kManagementClass = 2;  // "10"

// CRC-16 with reflected polynomial 0xA001, register 0xFFFF, no final XOR, then byte-swapped.
std::uint16_t TokenCrc16(const std::uint8_t* bytes, std::size_t count);

// Check value of class and data block bits 63..16; the currency-transfer variant (class 0,
// subclass 4..7) feeds an extra 0x01 byte.
std::uint16_t TokenCheckValue(unsigned tokenClass, std::uint64_t fields48);
bool IsCurrencyVariant(unsigned tokenClass, unsigned subclass);

// Exchanges token bits 65 and 64 with bits 28 and 27; its own inverse.
Token66 TransposeClassBits(Token66 t);

std::string TokenDigits(const Token66& t);  // 20 decimal digits (bits above 65 must be zero)
std::string TokenHex(const Token66& t);     // 17 lower-case hex digits of bits 67..0
// Up to the first 20 characters as decimal digits; the value's low 72 bits. A non-digit character
// counts as the low nibble of its code less '0', as the packed-BCD reading takes it.
Token66 ParseTokenDigits(std::string_view digits);

// fields48: data block bits 63..16 (subclass and payload). Returns both forms.
TokenForms EncodeToken(unsigned tokenClass, std::uint64_t fields48, const TokenCipher& cipher);

enum class DecodeStatus { Ok, CheckValueMismatch, ClassRefused };
// "0", "03", "80".
std::string DecodeStatusText(DecodeStatus status);

struct DecodedToken {
    DecodeStatus status = DecodeStatus::Ok;
    unsigned tokenClass = 0;
    unsigned subclass = 0;  // valid when Ok
    std::uint32_t tid = 0;  // 24 bits; 0 for the first two key change tokens and when refused
    std::uint32_t amount = 0;
};

DecodedToken DecodeToken(std::string_view digits, const TokenCipher& cipher);

}  // namespace zub6::sts
