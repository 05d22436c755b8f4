// The steerable clock a test bench moves: it reads the machine's clock plus an offset, takes only
// settings that leave it room to run within four-digit years, and stands at the last second rather
// than run past it.
#include <gtest/gtest.h>

#include "core/Clock.h"

namespace zub6 {
namespace {

TEST(SteerableClock, ShowsTheTimeSetAndRunsOnFromIt) {
    FixedClock machine(DateTime{2026, 12, 13, 7, 5, 25});
    SteerableClock clock(machine);
    ASSERT_TRUE(clock.ShowFromNow(DateTime{2099, 1, 2, 10, 30, 0}));
    machine.Advance(90);
    EXPECT_EQ(clock.Now(), (DateTime{2099, 1, 2, 10, 31, 30}));
    ASSERT_TRUE(clock.SetOffsetSeconds(-86400));
    EXPECT_EQ(clock.Now(), (DateTime{2026, 12, 12, 7, 6, 55}));
}

TEST(SteerableClock, RefusesATimeWithoutRoomToRunWithinFourDigitYears) {
    FixedClock machine(DateTime{2026, 12, 13, 7, 5, 25});
    SteerableClock clock(machine);
    ASSERT_TRUE(clock.SetOffsetSeconds(3600));
    const DateTime refused[] = {{9999, 12, 31, 23, 59, 58}, {9999, 1, 1, 0, 0, 0}, {0, 12, 31, 23, 59, 59}};
    for (const DateTime& t : refused) {
        EXPECT_FALSE(clock.ShowFromNow(t)) << IsoTimeText(t);
        EXPECT_EQ(clock.OffsetSeconds(), 3600) << "unchanged";
    }
    EXPECT_TRUE(clock.ShowFromNow(kLatestSettableTime));
    EXPECT_TRUE(clock.ShowFromNow(kEarliestTime));

    // An offset is refused by where it takes the clock from the machine's time.
    const std::int64_t toLatest = SerialSeconds(kLatestSettableTime) - SerialSeconds(machine.Now());
    EXPECT_TRUE(clock.SetOffsetSeconds(toLatest));
    EXPECT_FALSE(clock.SetOffsetSeconds(toLatest + 1));
    EXPECT_EQ(clock.OffsetSeconds(), toLatest);
    EXPECT_FALSE(clock.SetOffsetSeconds(SerialSeconds(kEarliestTime) - SerialSeconds(machine.Now()) - 1));
}

TEST(SteerableClock, StandsAtTheLastSecondInsteadOfRunningPastIt) {
    FixedClock machine(DateTime{2026, 12, 13, 7, 5, 25});
    SteerableClock clock(machine);
    ASSERT_TRUE(clock.ShowFromNow(kLatestSettableTime));
    machine.Advance(366 * 86400);
    EXPECT_EQ(clock.Now(), kLatestTime);
    EXPECT_EQ(CompactTimeText(clock.Now()), "99991231235959");
}

}  // namespace
}  // namespace zub6
