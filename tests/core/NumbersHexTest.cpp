/*
 * Checks decimal parsing, which takes only whole signed digit strings in range, and hex
 * conversion, which writes upper case, reads either case and refuses text of odd length or with
 * non-hex characters.
 */
#include <gtest/gtest.h>

#include "core/Hex.h"
#include "core/Numbers.h"

namespace zub6 {
namespace {

TEST(ParseDecimal, AcceptsOnlyWholeDecimalText) {
    EXPECT_EQ(ParseDecimal("5100"), 5100);
    EXPECT_EQ(ParseDecimal("-7"), -7);
    EXPECT_EQ(ParseDecimal("+7"), 7);
    EXPECT_EQ(ParseDecimal("007"), 7);
    for (const char* bad : {"", " 7", "7 ", "7a", "0x10", "+", "-", "+-1", "NULL", "99999999999999999999"})
        EXPECT_FALSE(ParseDecimal(bad)) << bad;
    // 4294967296 is 2^32, so ParseInt refuses it even though it is plain digits.
    EXPECT_FALSE(ParseInt("4294967296"));
}

TEST(Hex, RoundTripsAndRefusesOddOrForeignText) {
    const Bytes bytes{0x00, 0xAB, 0x7F, 0xFF};
    EXPECT_EQ(ToHex(bytes), "00AB7FFF");
    EXPECT_EQ(FromHex("00ab7fFF"), bytes);
    // Three characters cannot make whole bytes.
    EXPECT_FALSE(FromHex("ABC"));
    EXPECT_FALSE(FromHex("GG"));
    EXPECT_TRUE(IsUpperHexText("09AF"));
    EXPECT_FALSE(IsUpperHexText("09af"));
    EXPECT_TRUE(IsHexText("09af"));
}

}  // namespace
}  // namespace zub6
