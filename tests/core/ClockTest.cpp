// The steerable clock a test bench moves: it reads the machine's clock plus an offset, takes only
// settings that leave it room to run within four-digit years, and stands at the last second rather
// than run past it; held still it reads the same until let go, and an advance moves it by exactly that.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

TEST(SteerableClock, HeldStillItReadsTheSameOverARealSecond) {
    SystemClock machine;
    SteerableClock clock(machine);
    ASSERT_TRUE(clock.ShowFromNow(DateTime{2031, 6, 1, 12, 0, 0}));
    clock.Freeze();
    const DateTime held = clock.Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(clock.Now(), held);
    EXPECT_TRUE(clock.Frozen());
    // Let go, it runs on from the reading it was held at, not from where it would have run to.
    clock.Unfreeze();
    EXPECT_LE(SerialSeconds(clock.Now()) - SerialSeconds(held), 1);
}

TEST(SteerableClock, AdvanceMovesTheReadingByExactlyThatHeldOrRunning) {
    FixedClock machine(DateTime{2026, 12, 13, 7, 5, 25});
    SteerableClock clock(machine);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "running");
        clock.Reset();
        if (held) clock.Freeze();
        const std::int64_t before = SerialSeconds(clock.Now());
        ASSERT_TRUE(clock.Advance(86400));
        EXPECT_EQ(SerialSeconds(clock.Now()) - before, 86400);
        ASSERT_TRUE(clock.Advance(-90));
        EXPECT_EQ(SerialSeconds(clock.Now()) - before, 86310);
        machine.Advance(5);
        EXPECT_EQ(SerialSeconds(clock.Now()) - before, held ? 86310 : 86315);
        EXPECT_EQ(clock.Frozen(), held);
        machine.Set(DateTime{2026, 12, 13, 7, 5, 25});
    }
}

TEST(SteerableClock, RefusesAnAdvanceOutOfFourDigitYearsAndStaysAsItWas) {
    FixedClock machine(DateTime{2026, 12, 13, 7, 5, 25});
    SteerableClock clock(machine);
    ASSERT_TRUE(clock.ShowFromNow(kLatestSettableTime));
    clock.Freeze();
    EXPECT_FALSE(clock.Advance(1));
    EXPECT_EQ(clock.Now(), kLatestSettableTime);
    ASSERT_TRUE(clock.ShowFromNow(kEarliestTime));
    EXPECT_FALSE(clock.Advance(-1));
    EXPECT_EQ(clock.Now(), kEarliestTime);
    // Reset lets go as well as dropping the offset.
    clock.Reset();
    EXPECT_FALSE(clock.Frozen());
    EXPECT_EQ(clock.Now(), machine.Now());
}

}  // namespace
}  // namespace zub6
