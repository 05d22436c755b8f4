// Digests, HMACs, DES, random bytes and big numbers against the published vectors of tests/data/kat/
// (FIPS 180, RFC 4231, the classic DES worked example) and against the library's own big-number arithmetic.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <memory>
#include <set>
#include <string>

#include "identity/BigNumber.h"
#include "identity/Des.h"
#include "identity/Digest.h"
#include "identity/RandomBytes.h"
#include "support/KatFile.h"

namespace zub6 {
namespace {

Bytes H(std::string_view hex) { return FromHex(hex).value(); }

TEST(Sha384, KnownAnswers) {
    for (const auto& v : test::ReadKatFile("sha384.txt")) {
        EXPECT_EQ(ToHex(Sha384(v.Bytes("Msg"))), v.Text("Digest")) << v.where;
        EXPECT_EQ(Sha384Hex(v.Bytes("Msg")), v.Text("Digest")) << v.where;
    }
}

TEST(Sha1, KnownAnswers) {
    for (const auto& v : test::ReadKatFile("sha1.txt"))
        EXPECT_EQ(ToHex(Sha1(v.Bytes("Msg"))), v.Text("Digest")) << v.where;
}

TEST(HmacSha384, KnownAnswers) {
    for (const auto& v : test::ReadKatFile("hmac_sha384.txt"))
        EXPECT_EQ(ToHex(HmacSha384(v.Bytes("Key"), v.Bytes("Data"))), v.Text("Mac")) << v.where;
}

TEST(HmacSha256, KnownAnswers) {
    for (const auto& v : test::ReadKatFile("hmac_sha256.txt"))
        EXPECT_EQ(ToHex(HmacSha256(v.Bytes("Key"), v.Bytes("Data"))), v.Text("Mac")) << v.where;
}

TEST(Digest, TextAndByteFormsAgree) {
    const std::string text = "SMID.1:Doviz:06000001:\xE9:";  // 8-bit characters count as bytes
    EXPECT_EQ(Sha384Hex(text), ToHex(Sha384(TextBytes(text))));
    EXPECT_EQ(ToHex(Sha1(text)), ToHex(Sha1(TextBytes(text))));
}

TEST(Des, KnownAnswersWithAnyParity) {
    for (const auto& v : test::ReadKatFile("des.txt")) {
        EXPECT_EQ(ToHex(DesEncryptBlock(v.Bytes("Key"), v.Bytes("Plain"))), v.Text("Cipher")) << v.where;
        // The parity bits take no part: the same key with every one of them flipped.
        Bytes flipped = v.Bytes("Key");
        for (auto& b : flipped) b ^= 0x01;
        EXPECT_EQ(ToHex(DesEncryptBlock(flipped, v.Bytes("Plain"))), v.Text("Cipher")) << v.where << ", parity flipped";
    }
}

TEST(Des, RefusesWrongSizes) {
    EXPECT_TRUE(DesEncryptBlock(Bytes(7, 1), Bytes(8, 0)).empty());
    EXPECT_TRUE(DesEncryptBlock(Bytes(16, 1), Bytes(8, 0)).empty());
    EXPECT_TRUE(DesEncryptBlock(Bytes(8, 1), Bytes(9, 0)).empty());
    EXPECT_TRUE(DesEncryptBlock(Bytes(8, 1), Bytes{}).empty());
}

TEST(RandomBytes, GivesTheLengthAskedAndFreshValues) {
    EXPECT_TRUE(RandomBytes(0).empty());
    // Kept as text: GCC 12 at -O3 takes the comparison of byte vectors in a set for an over-read (a false
    // -Wstringop-overread), which the project's -Werror builds refuse.
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const Bytes b = RandomBytes(16);
        ASSERT_EQ(b.size(), 16u);
        seen.emplace(b.begin(), b.end());
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(BigNumber, HexText) {
    const struct {
        Bytes value;
        const char* hex;
    } cases[] = {
        {{0x0A, 0x1B}, "0A1B"},      // top byte below 0x10 keeps its zero digit
        {{0x00, 0x00, 0x12}, "12"},  // leading zero bytes dropped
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
    EXPECT_FALSE(ModInverse(Bytes{2}, Bytes{4}).has_value());    // not coprime
    EXPECT_FALSE(ModInverse(Bytes{}, Bytes{11}).has_value());    // zero
    EXPECT_FALSE(ModInverse(Bytes{11}, Bytes{11}).has_value());  // zero mod n

    // A 384-bit case, checked with the library's own multiplication.
    const Bytes n =
        H("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973");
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
