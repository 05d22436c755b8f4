#include "core/Clock.h"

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
    return FromSerialSeconds(SerialSeconds(base) + offsetSeconds_);
}

void SteerableClock::ShowFromNow(DateTime t) { offsetSeconds_ = SerialSeconds(t) - SerialSeconds(base_.Now()); }

}  // namespace zub6
