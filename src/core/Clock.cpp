#include "core/Clock.h"

#include <algorithm>
#include <ctime>

namespace zub6 {

DateTime SystemClock::Now() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

DateTime SteerableClock::Now() const {
    const DateTime base = base_.Now();
    if (offsetSeconds_ == 0) return base;
    const std::int64_t now = SerialSeconds(base) + offsetSeconds_;
    return FromSerialSeconds(std::clamp(now, SerialSeconds(kEarliestTime), SerialSeconds(kLatestTime)));
}

namespace {

bool Settable(std::int64_t serialSeconds) {
    return serialSeconds >= SerialSeconds(kEarliestTime) && serialSeconds <= SerialSeconds(kLatestSettableTime);
}

}  // namespace

bool SteerableClock::ShowFromNow(DateTime t) {
    const std::int64_t at = SerialSeconds(t);
    if (!Settable(at)) return false;
    offsetSeconds_ = at - SerialSeconds(base_.Now());
    return true;
}

bool SteerableClock::SetOffsetSeconds(std::int64_t seconds) {
    if (!Settable(SerialSeconds(base_.Now()) + seconds)) return false;
    offsetSeconds_ = seconds;
    return true;
}

}  // namespace zub6
