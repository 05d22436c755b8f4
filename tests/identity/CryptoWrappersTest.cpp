// Digests, HMACs, DES, random bytes and big numbers against published vectors (FIPS 180, RFC 4231, the
// classic DES worked example) and against the library's own big-number arithmetic.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <memory>
#include <set>
#include <string>

#include "identity/BigNumber.h"
#include "identity/Des.h"
#include "identity/Digest.h"
#include "identity/RandomBytes.h"

namespace zub6 {
namespace {

Bytes H(std::string_view hex) { return FromHex(hex).value(); }

TEST(Digest, KnownAnswers) {
    struct Case {
        const char* name;
        std::string actual;
        const char* expected;
    };
    const Bytes rfc4231Key(20, 0x0B);
    const Case cases[] = {
        {"SHA-384 abc", ToHex(Sha384("abc")),
         "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7"},
        {"SHA-384 empty", Sha384Hex(std::string_view{}),
         "38B060A751AC96384CD9327EB1B1E36A21FDB71114BE07434C0CC7BF63F6E1DA274EDEBFE76F65FBD51AD2F14898B95B"},
        {"SHA-1 abc", ToHex(Sha1("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"HMAC-SHA-384 RFC 4231 #1", ToHex(HmacSha384(rfc4231Key, TextBytes("Hi There"))),
         "AFD03944D84895626B0825F4AB46907F15F9DADBE4101EC682AA034C7CEBC59CFAEA9EA9076EDE7F4AF152E8B2FA9CB6"},
        {"HMAC-SHA-384 RFC 4231 #2", ToHex(HmacSha384(TextBytes("Jefe"), TextBytes("what do ya want for nothing?"))),
         "AF45D2E376484031617F78D2B58A6B1B9C7EF464F5A01B47E42EC3736322445E8E2240CA5E69E2C78B3239ECFAB21649"},
        {"HMAC-SHA-256 RFC 4231 #1", ToHex(HmacSha256(rfc4231Key, TextBytes("Hi There"))),
         "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {"HMAC-SHA-256 RFC 4231 #2", ToHex(HmacSha256(TextBytes("Jefe"), TextBytes("what do ya want for nothing?"))),
         "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(Digest, TextAndByteFormsAgree) {
    const std::string text = "SMID.1:Doviz:06000001:\xE9:";  // 8-bit characters count as bytes
    EXPECT_EQ(Sha384Hex(text), ToHex(Sha384(TextBytes(text))));
    EXPECT_EQ(ToHex(Sha1(text)), ToHex(Sha1(TextBytes(text))));
}

TEST(Des, EncryptsOneBlockWithAnyParity) {
    // The worked example of the standard, then the same key with every parity bit flipped.
    EXPECT_EQ(ToHex(DesEncryptBlock(H("133457799BBCDFF1"), H("0123456789ABCDEF"))), "85E813540F0AB405");
    Bytes flipped = H("133457799BBCDFF1");
    for (auto& b : flipped) b ^= 0x01;
    EXPECT_EQ(ToHex(DesEncryptBlock(flipped, H("0123456789ABCDEF"))), "85E813540F0AB405");
    // The factory slot-7 ROM key on the zero block: its check value is the first three bytes.
    EXPECT_EQ(ToHex(DesEncryptBlock(H("7070707070707070"), Bytes(8, 0))), "DB294EBC6C922253");
}

TEST(Des, RefusesWrongSizes) {
    EXPECT_TRUE(DesEncryptBlock(Bytes(7, 1), Bytes(8, 0)).empty());
    EXPECT_TRUE(DesEncryptBlock(Bytes(16, 1), Bytes(8, 0)).empty());
    EXPECT_TRUE(DesEncryptBlock(Bytes(8, 1), Bytes(9, 0)).empty());
    EXPECT_TRUE(DesEncryptBlock(Bytes(8, 1), Bytes{}).empty());
}

TEST(RandomBytes, GivesTheLengthAskedAndFreshValues) {
    EXPECT_TRUE(RandomBytes(0).empty());
    std::set<Bytes> seen;
    for (int i = 0; i < 8; ++i) {
        const Bytes b = RandomBytes(16);
        ASSERT_EQ(b.size(), 16u);
        seen.insert(b);
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(BigNumber, HexText) {
    const struct {
        Bytes value;
        const char* hex;
    } cases[] = {
        {{0x0A, 0x1B}, "0A1B"},         // top byte below 0x10 keeps its zero digit
        {{0x00, 0x00, 0x12}, "12"},     // leading zero bytes dropped
        {{}, "0"},
        {{0x00, 0x00}, "0"},
        {{0xFF, 0x00}, "FF00"},
    };
    for (const auto& c : cases) EXPECT_EQ(BigNumberHex(c.value), c.hex) << c.hex;
}

TEST(BigNumber, FromHexText) {
    EXPECT_EQ(BigNumberFromHex("abc"), (Bytes{0x0A, 0xBC}));
    EXPECT_EQ(BigNumberFromHex("00FF"), (Bytes{0xFF}));
    EXPECT_EQ(BigNumberFromHex("0"), Bytes{});
    for (const char* bad : {"", "12G", "-1", " 12", "12 ", "0x12"}) {
        EXPECT_FALSE(BigNumberFromHex(bad).has_value()) << '"' << bad << '"';
    }
}

TEST(BigNumber, ModularInverseMultipliesToOne) {
    EXPECT_EQ(ModInverse(Bytes{3}, Bytes{11}), Bytes{4});
    EXPECT_FALSE(ModInverse(Bytes{2}, Bytes{4}).has_value());   // not coprime
    EXPECT_FALSE(ModInverse(Bytes{}, Bytes{11}).has_value());    // zero
    EXPECT_FALSE(ModInverse(Bytes{11}, Bytes{11}).has_value());  // zero mod n

    // A 384-bit case, checked with the library's own multiplication.
    const Bytes n = H("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973");
    const Bytes a = Sha384("some value");
    const auto inverse = ModInverse(a, n);
    ASSERT_TRUE(inverse.has_value());
    ASSERT_EQ(inverse->size(), n.size());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    auto bn = [](const Bytes& b) {
        return std::unique_ptr<BIGNUM, decltype(&BN_free)>(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr),
                                                           BN_free);
    };
    auto product = bn(Bytes{});
    ASSERT_EQ(BN_mod_mul(product.get(), bn(a).get(), bn(*inverse).get(), bn(n).get(), ctx.get()), 1);
    EXPECT_TRUE(BN_is_one(product.get()));
}

}  // namespace
}  // namespace zub6
