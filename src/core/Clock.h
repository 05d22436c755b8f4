// The module's view of the local clock; tests hand in a fixed one.
#pragma once

#include "core/DateTime.h"

namespace zub6 {

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime Now() const = 0;
};

// The machine's local time.
class SystemClock final : public Clock {
public:
    DateTime Now() const override;
};

// A clock that shows what it is told; for tests and reproducible runs.
class FixedClock final : public Clock {
public:
    explicit FixedClock(DateTime t) : now_(t) {}
    DateTime Now() const override { return now_; }
    void Set(DateTime t) { now_ = t; }
    void Advance(std::int64_t seconds) { now_ = FromSerialSeconds(SerialSeconds(now_) + seconds); }

private:
    DateTime now_;
};

// The times the module can write: years of four digits.
inline constexpr DateTime kEarliestTime{1, 1, 1, 0, 0, 0};
inline constexpr DateTime kLatestTime{9999, 12, 31, 23, 59, 59};
// The latest time a clock may be set to: a year short of the end, so a clock that was set keeps running
// for at least a year before it reaches kLatestTime.
inline constexpr DateTime kLatestSettableTime{9998, 12, 31, 23, 59, 59};

// The module's clock as a test bench may move it: another clock plus an offset in seconds. With no
// offset it reads the other clock as it is. It reads no earlier than kEarliestTime and no later than
// kLatestTime: at the end it stands at the last second instead of running into a fifth year digit.
class SteerableClock final : public Clock {
public:
    explicit SteerableClock(const Clock& base) : base_(base) {}
    DateTime Now() const override;
    // From now on the clock reads t (and runs on from there). False, and the clock unchanged, when t is
    // before kEarliestTime or after kLatestSettableTime.
    [[nodiscard]] bool ShowFromNow(DateTime t);
    // The same, as an offset from the other clock: false when it would read outside those times now.
    [[nodiscard]] bool SetOffsetSeconds(std::int64_t seconds);
    std::int64_t OffsetSeconds() const { return offsetSeconds_; }
    void Reset() { offsetSeconds_ = 0; }

private:
    const Clock& base_;
    std::int64_t offsetSeconds_ = 0;
};

}  // namespace zub6
