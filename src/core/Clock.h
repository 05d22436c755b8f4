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

// The module's clock as a test bench may move it: another clock plus an offset in seconds. With no
// offset it reads the other clock as it is.
class SteerableClock final : public Clock {
public:
    explicit SteerableClock(const Clock& base) : base_(base) {}
    DateTime Now() const override;
    // From now on the clock reads t (and runs on from there).
    void ShowFromNow(DateTime t);
    void SetOffsetSeconds(std::int64_t seconds) { offsetSeconds_ = seconds; }
    std::int64_t OffsetSeconds() const { return offsetSeconds_; }
    void Reset() { offsetSeconds_ = 0; }

private:
    const Clock& base_;
    std::int64_t offsetSeconds_ = 0;
};

}  // namespace zub6
