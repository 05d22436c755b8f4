// The module's view of the local clock; tests hand in a fixed one.
#pragma once

#include <optional>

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

// The module's clock as a test bench may move it: another clock plus an offset in seconds, or held
// still at one reading. With no offset and not held it reads the other clock as it is. It reads no
// earlier than kEarliestTime and no later than kLatestTime: at the end it stands at the last second
// instead of running into a fifth year digit.
class SteerableClock final : public Clock {
public:
    explicit SteerableClock(const Clock& base) : base_(base) {}
    DateTime Now() const override;
    // From now on the clock reads t (and runs on from there unless held). False, and the clock
    // unchanged, when t is before kEarliestTime or after kLatestSettableTime.
    [[nodiscard]] bool ShowFromNow(DateTime t);
    // The same, as an offset from the other clock: false when it would read outside those times now.
    [[nodiscard]] bool SetOffsetSeconds(std::int64_t seconds);
    // Moves the reading on by seconds (back when negative), held or running: false, and the clock
    // unchanged, when it would read outside those times.
    [[nodiscard]] bool Advance(std::int64_t seconds);
    // Holds the clock at its present reading; letting go runs it on from the reading it was held at.
    void Freeze();
    void Unfreeze();
    bool Frozen() const { return frozenAt_.has_value(); }
    // How far the reading is from the other clock now (it changes by the second while held).
    std::int64_t OffsetSeconds() const;
    // Back to the other clock as it is, running.
    void Reset();

private:
    std::int64_t Reading() const;
    // Shows `at` from now on (held there while frozen), `base` being the other clock's reading now; false,
    // and nothing changed, when `at` is not settable.
    bool MoveTo(std::int64_t at, std::int64_t base);

    const Clock& base_;
    std::int64_t offsetSeconds_ = 0;
    std::optional<std::int64_t> frozenAt_;  // serial seconds of the held reading
};

}  // namespace zub6
