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

}  // namespace zub6
