// Transfer tokens and key change sets, opened again by the test's own decoder.
#include <gtest/gtest.h>

#include <set>

#include "TokenOracle.h"
#include "core/Random.h"
#include "sts/TokenBuilders.h"

namespace zub6::sts {
namespace {

using test::OpenToken;

// The STA key is 16 hex digits (64 bits) and the MISTY1 key 32 (128 bits). The key change tests
// below depend on these two lengths, since a set of four needs 128-bit old and new keys.
constexpr const char* kStaKey = "E653341F9D5BF36F";
constexpr const char* kMistyKey = "F94B6ED353C3BFDB113E2D3A7EA3C41D";

// Each row builds a token, opens it again and checks every field. Currency subclasses 5 and 7 put
// amount bits 19..16 into the RND slot whether or not RND is fixed: 0x0ABCDE gives RND 0xA and
// amount 0xBCDE, and 0xFABCDE gives the same with its 0xF lost. With RND fixed and no currency
// case, RND reads 5.
TEST(TransferToken, FieldsAndRandomFieldRule) {
    const auto sta = TokenCipher::Make(Algorithm::Sta, kStaKey);
    ASSERT_TRUE(sta);
    // One generator serves every row, yet the last row expects the value of a fresh generator
    // seeded with 1234. The build therefore has to seed it from the rule's seconds rather than
    // continue its sequence.
    SeededRandom random;
    struct Case {
        unsigned cls, subclass;
        std::uint32_t amount;
        bool fixRnd;
        unsigned rnd, carriedAmount;
    };
    SeededRandom expected;
    expected.Seed(1234);
    const unsigned seeded = expected.Below(16);
    const Case cases[] = {
        {kCreditClass, 0, 0x1234, true, 5, 0x1234},
        {kCreditClass, 5, 0x0ABCDE, true, 0xA, 0xBCDE},    // currency: RND carries amount bits 19..16
        {kCreditClass, 7, 0xFABCDE, false, 0xA, 0xBCDE},   // bits above 19 are not carried
        {kManagementClass, 5, 0x1234, true, 5, 0x1234},    // class 2: no currency variant
        {kCreditClass, 2, 0x0042, false, seeded, 0x0042},  // generator seeded with the seconds
    };
    for (const auto& c : cases) {
        const RndRule rule{c.fixRnd, &random, 1234};
        const TokenForms t = BuildTransferToken(*sta, c.cls, c.subclass, 0x00ABCD, c.amount, rule);
        const auto p = OpenToken(t.digits, kStaKey, false);
        EXPECT_TRUE(p.checkValueOk);
        EXPECT_EQ(p.tokenClass, c.cls);
        EXPECT_EQ(p.subclass(), c.subclass);
        EXPECT_EQ(p.rnd(), c.rnd) << c.subclass;
        EXPECT_EQ(p.tid(), 0x00ABCDu);
        EXPECT_EQ(p.amount(), c.carriedAmount);
    }
}

// With RND fixed the seconds do not matter, so seconds 1 and 2 give identical digits.
TEST(TransferToken, FixedRndRepeatsAndClockSecondsVaryIt) {
    const auto misty = TokenCipher::Make(Algorithm::Misty1, kMistyKey);
    ASSERT_TRUE(misty);
    SeededRandom random;
    const RndRule fixed{true, &random, 1};
    EXPECT_EQ(BuildTransferToken(*misty, kCreditClass, 0, 0x10, 0x20, fixed).digits,
              BuildTransferToken(*misty, kCreditClass, 0, 0x10, 0x20, RndRule{true, &random, 2}).digits);
    // Cleared: the same second gives the same token, different seconds give several RND values.
    EXPECT_EQ(BuildTransferToken(*misty, kCreditClass, 0, 0x10, 0x20, RndRule{false, &random, 77}).digits,
              BuildTransferToken(*misty, kCreditClass, 0, 0x10, 0x20, RndRule{false, &random, 77}).digits);
    // Forty consecutive seconds, each its own seed, must give more than four distinct RND values
    // out of the sixteen that Below(16) allows. This loose bound catches only an RND that barely
    // varies.
    std::set<unsigned> seen;
    for (std::uint32_t s = 0; s < 40; ++s)
        seen.insert(
            OpenToken(BuildTransferToken(*misty, kCreditClass, 0, 0x10, 0x20, RndRule{false, &random, s}).digits,
                      kMistyKey, true)
                .rnd());
    EXPECT_GT(seen.size(), 4u);
}

// Attributes shared by the key change sets. KEN 0xAB is split into its high nibble 0xA in the
// first token and its low nibble 0xB in the second, and SGC 123456 is 0x01E240. Only the base
// dates vary: 2014 to 2035 gives RO "1", while equal dates give "0".
KeyChangeAttributes Attributes(int oldBase, int newBase) {
    KeyChangeAttributes a;
    a.ken = 0xAB;
    a.krn = 7;
    a.kt = 2;
    a.sgc = 123456;
    a.tariff = 0x42;
    a.oldBaseDate = oldBase;
    a.newBaseDate = newBase;
    return a;
}

TEST(KeyChangeSet, LayoutsOfTwoThreeAndFour) {
    const std::string newKey64 = "0123456789ABCDEF";
    const std::string newKey128 = "00112233445566778899AABBCCDDEEFF";
    // Set of three under STA, 64-bit new key.
    const auto three = BuildKeyChangeSet(kStaKey, newKey64, 3, Attributes(2014, 2035));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->ro, "1");
    ASSERT_EQ(three->tokens.size(), 3u);
    const auto t1 = OpenToken(three->tokens[0].digits, kStaKey, false);
    const auto t2 = OpenToken(three->tokens[1].digits, kStaKey, false);
    const auto t3 = OpenToken(three->tokens[2].digits, kStaKey, false);
    for (const auto& t : {t1, t2, t3}) {
        EXPECT_TRUE(t.checkValueOk);
        EXPECT_EQ(t.tokenClass, kManagementClass);
    }
    EXPECT_EQ(t1.subclass(), 3u);
    // KENHO A, KRN 7, RO 1, reserved 0, KT 2, NKHO 01234567.
    EXPECT_EQ(t1.payload44(), std::uint64_t{0xA} << 40 | std::uint64_t{7} << 36 | std::uint64_t{1} << 35 |
                                  std::uint64_t{2} << 32 | 0x01234567);
    EXPECT_EQ(t2.subclass(), 4u);
    // Second token, subclass 4: KEN low nibble 0xB, tariff 0x42 and the low half of the 64-bit new
    // key.
    EXPECT_EQ(t2.payload44(), std::uint64_t{0xB} << 40 | std::uint64_t{0x42} << 32 | 0x89ABCDEF);
    EXPECT_EQ(t3.subclass(), 8u);
    // Third token, subclass 8: the 64-bit key is already carried whole, so only SGC 0x01E240
    // remains, shifted up 20 bits.
    EXPECT_EQ(t3.payload44(), std::uint64_t{0x01E240} << 20);

    // Set of four under MISTY1, 128-bit new key: digits 1-8, 25-32, 9-16, 17-24.
    const auto four = BuildKeyChangeSet(kMistyKey, newKey128, 4, Attributes(2014, 2014));
    ASSERT_TRUE(four);
    EXPECT_EQ(four->ro, "0");
    ASSERT_EQ(four->tokens.size(), 4u);
    // Without RO the first token lacks bit 35. The third and fourth tokens split SGC 0x01E240 into
    // its low twelve bits 0x240 and its high twelve bits 0x01E, each placed above 32 bits of key.
    const std::uint64_t expected[] = {
        std::uint64_t{0xA} << 40 | std::uint64_t{7} << 36 | std::uint64_t{2} << 32 | 0x00112233,
        std::uint64_t{0xB} << 40 | std::uint64_t{0x42} << 32 | 0xCCDDEEFF,
        std::uint64_t{0x240} << 32 | 0x44556677,  // SGC bits 11..0
        std::uint64_t{0x01E} << 32 | 0x8899AABB,  // SGC bits 23..12
    };
    const unsigned subclasses[] = {3, 4, 8, 9};
    for (int i = 0; i < 4; ++i) {
        const auto t = OpenToken(four->tokens[static_cast<std::size_t>(i)].digits, kMistyKey, true);
        EXPECT_TRUE(t.checkValueOk) << i;
        EXPECT_EQ(t.subclass(), subclasses[i]);
        EXPECT_EQ(t.payload44(), expected[i]) << i;
    }
    // Set of two: 128-bit new key gives NKLO from digits 25-32.
    const auto two = BuildKeyChangeSet(kMistyKey, newKey128, 2, Attributes(2035, 2014));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->ro, "0");
    EXPECT_EQ(OpenToken(two->tokens[1].digits, kMistyKey, false).payload44() & 0xFFFFFFFF, 0xCCDDEEFFu);
}

// Refused: a set of four needs both keys to be 128-bit, a count of 5 or 1 is refused, and the new
// key must be hex. The last line shows the same call accepted once these hold.
TEST(KeyChangeSet, RefusedCombinations) {
    const auto a = Attributes(2014, 2014);
    EXPECT_FALSE(BuildKeyChangeSet(kStaKey, "00112233445566778899AABBCCDDEEFF", 4, a));  // old key 64-bit
    EXPECT_FALSE(BuildKeyChangeSet(kMistyKey, "0123456789ABCDEF", 4, a));                // new key 64-bit
    EXPECT_FALSE(BuildKeyChangeSet(kStaKey, "0123456789ABCDEF", 5, a));
    EXPECT_FALSE(BuildKeyChangeSet(kStaKey, "0123456789ABCDEF", 1, a));
    EXPECT_FALSE(BuildKeyChangeSet(kStaKey, "0123456789ABCDEG", 2, a));
    EXPECT_TRUE(BuildKeyChangeSet(kStaKey, "0123456789ABCDEF", 2, a));
}

// The top byte of the 24-bit TID must be strictly below KEN. 0x7FFFFF has top byte 0x7F, which is
// below 128, while 0x800000 gives 0x80, equal to KEN and so not below. KEN 0 admits no TID.
TEST(KeyExpiry, TidTopByteBelowKen) {
    struct Case {
        std::uint32_t tid;
        int ken;
        bool below;
    };
    const Case cases[] = {{0x7FFFFF, 128, true},
                          {0x800000, 128, false},
                          {0x000000, 0, false},
                          {0xFFFFFF, 255, false},
                          {0xFEFFFF, 255, true}};
    for (const auto& c : cases) EXPECT_EQ(TidBelowKeyExpiry(c.tid, c.ken), c.below) << std::hex << c.tid;
}

}  // namespace
}  // namespace zub6::sts
