/*
 * Checks the date-time helpers: the ISO and compact text forms, parsing that reads digits by their
 * position, the refusal of malformed or impossible dates, and the serial-second count used for
 * arithmetic.
 */
#include <gtest/gtest.h>

#include "core/DateTime.h"

namespace zub6 {
namespace {

TEST(IsoTime, FormatsWithLiteralTAndZ) {
    EXPECT_EQ(IsoTimeText({2018, 1, 20, 9, 0, 0}), "20180120T090000Z");
    EXPECT_EQ(CompactTimeText({2025, 1, 31, 14, 25, 30}), "20250131142530");
}

TEST(IsoTime, ParsesByPositionIgnoringSeparators) {
    // Only the digit positions matter, so 'X' and 'Q' in place of 'T' and 'Z' still parse.
    const auto t = ParseIsoTime("20210115X140005Q");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (DateTime{2021, 1, 15, 14, 0, 5}));
    EXPECT_EQ(IsoTimeText(*ParseIsoTime("99991231T115959Z")), "99991231T115959Z");
}

TEST(IsoTime, RefusesTextThatIsNoTime) {
    // These are refused for being too short, for a letter among the date digits, and for month 13,
    // 30 February, hour 25 and the dashed form.
    for (const char* text : {"", "2021011", "2021011ST140000Z", "20211315T140000Z", "20210230T140000Z",
                             "20210115T250000Z", "NULL", "2021-01-15T14:00"})
        EXPECT_FALSE(ParseIsoTime(text)) << text;
}

TEST(SerialSeconds, RoundTripsAndCountsAcrossLeapDays) {
    const DateTime a{2024, 2, 28, 23, 59, 59};
    // 2024 is a leap year, so one second after 28 February 23:59:59 is 29 February.
    EXPECT_EQ(FromSerialSeconds(SerialSeconds(a) + 1), (DateTime{2024, 2, 29, 0, 0, 0}));
    EXPECT_EQ(SerialSeconds({2024, 3, 1, 0, 0, 0}) - SerialSeconds({2024, 2, 28, 0, 0, 0}), 2 * 86400);
    EXPECT_EQ(FromSerialSeconds(SerialSeconds({1993, 1, 1, 0, 0, 0})), (DateTime{1993, 1, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace zub6
