/*
 * Implements the system clock from the C library's local time, and the steerable clock's
 * arithmetic on serial seconds. The steerable clock's reading is either the held value or the base
 * clock plus an offset, clamped to the four-digit-year range. Every setter goes through MoveTo,
 * which checks the settable range before touching any state, so a refused move leaves both the
 * offset and the hold as they were.
 */
#include "core/Clock.h"

#include <algorithm>
#include <ctime>

namespace zub6 {

DateTime SystemClock::Now() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The reentrant forms fill a caller-owned tm rather than shared static storage; the Windows
    // variant takes its arguments in the other order.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // tm_year counts from 1900 and tm_mon from 0, hence the adjustments.
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

namespace {

bool Settable(std::int64_t serialSeconds) {
    return serialSeconds >= SerialSeconds(kEarliestTime) && serialSeconds <= SerialSeconds(kLatestSettableTime);
}

}  // namespace

std::int64_t SteerableClock::Reading() const {
    if (frozenAt_) return *frozenAt_;
    const std::int64_t now = SerialSeconds(base_.Now()) + offsetSeconds_;
    // An offset that would carry past 9999-12-31 23:59:59 reads that last second instead of
    // reaching year 10000.
    return std::clamp(now, SerialSeconds(kEarliestTime), SerialSeconds(kLatestTime));
}

DateTime SteerableClock::Now() const {
    // With no offset and no hold the base reading is returned directly, without a round trip
    // through serial seconds.
    if (offsetSeconds_ == 0 && !frozenAt_) return base_.Now();
    return FromSerialSeconds(Reading());
}

bool SteerableClock::MoveTo(std::int64_t at, std::int64_t base) {
    if (!Settable(at)) return false;
    // While held, only the held reading moves and base goes unused.
    if (frozenAt_)
        frozenAt_ = at;
    else
        offsetSeconds_ = at - base;
    return true;
}

bool SteerableClock::ShowFromNow(DateTime t) { return MoveTo(SerialSeconds(t), SerialSeconds(base_.Now())); }

bool SteerableClock::SetOffsetSeconds(std::int64_t seconds) {
    const std::int64_t base = SerialSeconds(base_.Now());
    return MoveTo(base + seconds, base);
}

bool SteerableClock::Advance(std::int64_t seconds) {
    // Works from the (clamped) reading, held or running: held at second 1000, Advance(60) holds it
    // at 1060.
    const std::int64_t at = Reading() + seconds;
    return MoveTo(at, SerialSeconds(base_.Now()));
}

void SteerableClock::Freeze() {
    if (!frozenAt_) frozenAt_ = Reading();
}

void SteerableClock::Unfreeze() {
    if (!frozenAt_) return;
    // The offset is chosen so the clock runs on from the held value: held at 1000 with the base
    // now at 1300 gives an offset of -300.
    offsetSeconds_ = *frozenAt_ - SerialSeconds(base_.Now());
    frozenAt_.reset();
}

std::int64_t SteerableClock::OffsetSeconds() const {
    // While held the base keeps running, so this value drops by one each second.
    return frozenAt_ ? *frozenAt_ - SerialSeconds(base_.Now()) : offsetSeconds_;
}

void SteerableClock::Reset() {
    offsetSeconds_ = 0;
    frozenAt_.reset();
}

}  // namespace zub6
