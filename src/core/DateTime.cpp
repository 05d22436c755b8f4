/*
 * Converts between DateTime and a count of days by the civil-calendar method of 400-year eras,
 * writes the two fixed-width time texts, and parses the ISO form by fixed character positions.
 * Serial seconds are days since 1970-01-01 times 86400 plus the time of day, so differences and
 * offsets are plain subtraction.
 */
#include "core/DateTime.h"

#include <cstdio>

namespace zub6 {
namespace {

// Days from 1970-01-01 to the civil date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, so each shifted year starts in
    // March and any leap day falls at its end.
    y -= m <= 2 ? 1 : 0;
    // Floors the division for negative years, where C++ division would truncate toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the shifted year from 1 March: March 1 gives (0+2)/5+0 = 0, and January 1 gives
    // (153*10+2)/5+0 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080 = 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Subtracting the leap-day corrections before dividing by 365 keeps the last day of each leap
    // year in its own year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 belong to the next civil year, which undoes the shift made in DaysFromCivil.
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

// Does no bounds check: the caller guarantees that pos+count is within the text.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t count) {
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    // Gregorian rule: 1900 is not a leap year, and 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last;
}

std::string IsoTimeText(const DateTime& t) {
    char buf[48];
    // A field outside its width prints wider than the format, and snprintf still stops at the end
    // of buf.
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::string CompactTimeText(const DateTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::optional<DateTime> ParseIsoTime(std::string_view text) {
    // With at least 15 characters, every index read below, up to 14, is inside the text.
    if (text.size() < 15) return std::nullopt;
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 4, 2);
    const auto day = Digits(text, 6, 2);
    const auto hour = Digits(text, 9, 2);
    const auto minute = Digits(text, 11, 2);
    const auto second = Digits(text, 13, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Digits yields no negatives, so only the upper bounds of the time fields need checking.
    if (!IsValidDate(*year, *month, *day) || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    return DateTime{*year, *month, *day, *hour, *minute, *second};
}

std::int64_t SerialSeconds(const DateTime& t) {
    const std::int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    return days * 86400 + std::int64_t{t.hour} * 3600 + std::int64_t{t.minute} * 60 + t.second;
}

DateTime FromSerialSeconds(std::int64_t seconds) {
    // C++ division truncates toward zero, so the remainder is folded up: -1 gives days 0 and rest
    // -1, which becomes days -1 and rest 86399, i.e. 1969-12-31 23:59:59.
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    DateTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

}  // namespace zub6
