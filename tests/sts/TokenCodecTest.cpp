// The token codec: check value and number examples, and the integer pipeline against a literal
// bit-text rendering of the documented pipeline (bit strings, shift-and-add-3 BCD) on random tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/Hex.h"
#include "sts/TokenCodec.h"
#include "support/KatFile.h"

namespace zub6::sts {
namespace {

// Each vector in token_crc16.txt gives the message bytes and the expected check value as hex text.
TEST(TokenCrc16, KnownAnswers) {
    for (const auto& v : test::ReadKatFile("token_crc16.txt")) {
        const Bytes msg = v.Bytes("Msg");
        EXPECT_EQ(TokenCrc16(msg.data(), msg.size()), std::stoul(v.Text("Check"), nullptr, 16)) << v.where;
    }
}

// Token66 keeps the bits above 64 in high. {3, all ones} is 2^66 - 1, the largest token, shown as
// 20 decimal digits and as 17 hex digits (68 bits with two leading zero bits).
TEST(TokenNumber, TwentyDigitFormsAndParsing) {
    struct Case {
        Token66 value;
        const char* digits;
        const char* hex;
    };
    const Case cases[] = {
        {{3, ~std::uint64_t{0}}, "73786976294838206463", "3ffffffffffffffff"},
        {{0, 0}, "00000000000000000000", "00000000000000000"},
        {{1, 0}, "18446744073709551616", "10000000000000000"},
        {{0, 1234567890123456789ull}, "01234567890123456789", "0112210f47de98115"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TokenDigits(c.value), c.digits);
        EXPECT_EQ(TokenHex(c.value), c.hex);
        EXPECT_EQ(ParseTokenDigits(c.digits), c.value) << c.digits;
    }
    // The largest 20-digit text does not fit 66 bits: bit 66 shows in the high byte.
    EXPECT_EQ(ParseTokenDigits("99999999999999999999").high, 5);
}

// The class bits 65 and 64 trade places with bits 28 and 27 of the low word. Class 2 (bit 65)
// lands on bit 28 and class 1 (bit 64) on bit 27. Swapping twice restores the value, checked on
// 100 random tokens.
TEST(TokenNumber, TranspositionExchangesClassBitsAndIsItsOwnInverse) {
    const Token66 t{2, 0};
    const Token66 moved = TransposeClassBits(t);
    EXPECT_EQ(moved, (Token66{0, std::uint64_t{1} << 28}));
    EXPECT_EQ(TransposeClassBits(Token66{1, 0}), (Token66{0, std::uint64_t{1} << 27}));
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100; ++i) {
        const Token66 v{static_cast<std::uint8_t>(rng() & 3), rng()};
        EXPECT_EQ(TransposeClassBits(TransposeClassBits(v)), v);
    }
}

// ---- The documented text pipeline, written out literally. ----

std::string BitText(std::uint64_t value, int width) {
    std::string s;
    for (int b = width - 1; b >= 0; --b) s.push_back((value >> b & 1) ? '1' : '0');
    return s;
}

std::uint64_t BitsValue(const std::string& bits) {
    std::uint64_t v = 0;
    // Any character other than '1' counts as a zero bit.
    for (const char c : bits) v = v << 1 | static_cast<std::uint64_t>(c == '1');
    return v;
}

std::string BinaryTextToHex(const std::string& bits66) {
    // Two zero bits pad 66 bits to 68, so the text splits into 17 nibbles.
    const std::string bits = "00" + bits66;
    std::string hex;
    for (std::size_t i = 0; i < bits.size(); i += 4) hex.push_back("0123456789abcdef"[BitsValue(bits.substr(i, 4))]);
    return hex;
}

// 80 bits into 10 bytes of packed BCD with shift-and-add-3, then two digits per byte.
std::string ShiftAddThreeDecimal(const std::string& bits66) {
    // Fourteen leading zero bits make 80, and they only shift zeros in. Twenty decimal digits hold
    // up to 10^20 - 1, which is above 2^66 - 1, so no digit overflows.
    const std::string bits = std::string(14, '0') + bits66;
    int bcd[20] = {};  // nibbles, most significant first
    for (const char b : bits) {
        // Double dabble: before each shift, any digit of 5 or more gets 3 added so that doubling
        // carries into the next digit. For example 5 becomes 8, doubles to 16, and leaves 0 with a
        // carry of 1, decimal 10.
        for (int& n : bcd)
            if (n >= 5) n += 3;
        int carry = b == '1';
        // The shift runs from the least significant nibble upward, so each nibble's top bit
        // carries into the one before it; the new input bit enters nibble 19.
        for (int i = 19; i >= 0; --i) {
            const int v = bcd[i] << 1 | carry;
            carry = v >> 4 & 1;
            bcd[i] = v & 0xF;
        }
    }
    std::string out;
    for (const int n : bcd) out.push_back(static_cast<char>('0' + n));
    return out;
}

TokenForms TextPipeline(const std::string& classText, const std::string& fieldBits, const TokenCipher& cipher) {
    std::string t = classText + fieldBits;
    // Six zero bits in front of two class bits and 48 field bits fill exactly seven bytes.
    const std::string crcBits = "000000" + t;
    std::vector<std::uint8_t> crcInput;
    for (std::size_t i = 0; i < crcBits.size(); i += 8)
        crcInput.push_back(static_cast<std::uint8_t>(BitsValue(crcBits.substr(i, 8))));
    const int subclass = static_cast<int>(BitsValue(fieldBits.substr(0, 4)));
    // Class 00 with subclass 4 to 7 adds an eighth byte 0x01 to the check value input, the
    // currency case tested below.
    if (classText == "00" && subclass >= 4 && subclass <= 7) crcInput.push_back(0x01);
    t += BitText(TokenCrc16(crcInput.data(), crcInput.size()), 16);
    // The 64-bit cipher block is the 48 field bits plus the 16 check bits, leaving out the class
    // bits.
    const std::uint64_t block = BitsValue(t.substr(2));
    std::string u = classText + BitText(cipher.Encrypt(block), 64);
    // Positions 0 and 1 hold bits 65 and 64, and positions 37 and 38 hold bits 28 and 27, the same
    // exchange as TransposeClassBits.
    std::swap(u[0], u[37]);
    std::swap(u[1], u[38]);
    return {BinaryTextToHex(u), ShiftAddThreeDecimal(u)};
}

// Over 300 random 48-bit field sets, the ciphers alternate and every third token is class 2, the
// rest class 0. Both pipelines must agree digit for digit, and decoding must give the fields back.
TEST(TokenPipeline, IntegerPipelineMatchesTextPipeline) {
    const auto sta = TokenCipher::Make(Algorithm::Sta, "E653341F9D5BF36F");
    const auto misty = TokenCipher::Make(Algorithm::Misty1, "00112233445566778899aabbccddeeff");
    ASSERT_TRUE(sta && misty);
    std::mt19937_64 rng(99);
    for (int i = 0; i < 300; ++i) {
        const TokenCipher& cipher = (i % 2) ? *sta : *misty;
        const unsigned cls = (i % 3 == 0) ? kManagementClass : kCreditClass;
        const std::uint64_t fields = rng() & 0xFFFFFFFFFFFFull;
        const TokenForms ints = EncodeToken(cls, fields, cipher);
        const TokenForms text = TextPipeline(cls ? "10" : "00", BitText(fields, 48), cipher);
        ASSERT_EQ(ints.hex, text.hex);
        ASSERT_EQ(ints.digits, text.digits);
        const DecodedToken back = DecodeToken(ints.digits, cipher);
        ASSERT_EQ(back.status, DecodeStatus::Ok);
        EXPECT_EQ(back.tokenClass, cls);
        EXPECT_EQ(back.subclass, fields >> 44);
        // Class 2 subclasses 3 and 4 are the first two tokens of a key change set, and the decoder
        // reports no TID or amount for them.
        const bool keyChangeHead = cls == kManagementClass && (back.subclass == 3 || back.subclass == 4);
        EXPECT_EQ(back.tid, keyChangeHead ? 0u : (fields >> 16 & 0xFFFFFF));
        EXPECT_EQ(back.amount, keyChangeHead ? 0u : (fields & 0xFFFF));
    }
}

TEST(TokenPipeline, CurrencyVariantCheckValueCoversExtraByte) {
    const auto sta = TokenCipher::Make(Algorithm::Sta, "0123456789ABCDEF");
    ASSERT_TRUE(sta);
    // Subclass 5, RND 0xA, TID 0x123456, amount 0xBCDE. In crcInput the first byte is six zero
    // bits plus class 00, then come the six field bytes, then 0x01.
    const std::uint64_t fields =
        std::uint64_t{5} << 44 | std::uint64_t{0xA} << 40 | std::uint64_t{0x123456} << 16 | 0xBCDE;
    const std::uint8_t crcInput[8] = {0, 0x5A, 0x12, 0x34, 0x56, 0xBC, 0xDE, 0x01};
    EXPECT_EQ(TokenCheckValue(kCreditClass, fields), TokenCrc16(crcInput, 8));
    EXPECT_NE(TokenCheckValue(kCreditClass, fields), TokenCrc16(crcInput, 7));
    // The same block without the extra byte does not verify.
    const std::uint64_t wrongBlock = fields << 16 | TokenCrc16(crcInput, 7);
    const Token66 token = TransposeClassBits(Token66{0, sta->Encrypt(wrongBlock)});
    EXPECT_EQ(DecodeToken(TokenDigits(token), *sta).status, DecodeStatus::CheckValueMismatch);
}

// Classes 1 and 3 decode to status text "80" with TID and amount left zero, while the class itself
// is still reported.
TEST(TokenPipeline, ClassOneAndThreeAreRefusedBeforeDecryption) {
    const auto sta = TokenCipher::Make(Algorithm::Sta, "0123456789ABCDEF");
    ASSERT_TRUE(sta);
    for (const std::uint8_t cls : {std::uint8_t{1}, std::uint8_t{3}}) {
        const Token66 token = TransposeClassBits(Token66{cls, 0x0123456789ABCDEFull});
        const DecodedToken d = DecodeToken(TokenDigits(token), *sta);
        EXPECT_EQ(d.status, DecodeStatus::ClassRefused);
        EXPECT_EQ(DecodeStatusText(d.status), "80");
        EXPECT_EQ(d.tokenClass, cls);
        EXPECT_EQ(d.tid, 0u);
        EXPECT_EQ(d.amount, 0u);
    }
}

// An STA key may be 16 or 32 hex digits in either case, while MISTY1 takes only 32. A wrong length
// or a non-hex digit gives no cipher.
TEST(TokenCipherKeys, KeyTextLengthAndDigits) {
    EXPECT_TRUE(TokenCipher::Make(Algorithm::Sta, "0123456789abcdef"));
    EXPECT_TRUE(TokenCipher::Make(Algorithm::Sta, "0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_FALSE(TokenCipher::Make(Algorithm::Sta, "0123456789ABCDE"));
    EXPECT_FALSE(TokenCipher::Make(Algorithm::Sta, "0123456789ABCDEG"));
    EXPECT_FALSE(TokenCipher::Make(Algorithm::Misty1, "0123456789ABCDEF"));
    EXPECT_TRUE(TokenCipher::Make(Algorithm::Misty1, "0123456789ABCDEF0123456789ABCDEF"));
}

}  // namespace
}  // namespace zub6::sts
