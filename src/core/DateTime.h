// Local calendar time as the module stores it, and the ISO time-stamp text of the settings files.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zub6 {

// A local date and time. No time zone: the module works in the machine's local time throughout.
struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    auto operator<=>(const DateTime&) const = default;
};

// "%04d%02d%02dT%02d%02d%02dZ"; the Z is part of the format, no zone conversion.
std::string IsoTimeText(const DateTime& t);

// Characters 1-4 year, 5-6 month, 7-8 day, 10-11 hour, 12-13 minute, 14-15 second; 9 and 16 unread.
// Empty when the text is shorter than 15 characters, a field is not decimal, or the date is not a date.
std::optional<DateTime> ParseIsoTime(std::string_view text);

// YYYYMMDDhhmmss, the "D" field form of the replies.
std::string CompactTimeText(const DateTime& t);

// Seconds on a continuous scale (proleptic Gregorian, no leap seconds) for differences and arithmetic.
std::int64_t SerialSeconds(const DateTime& t);
DateTime FromSerialSeconds(std::int64_t seconds);

bool IsValidDate(int year, int month, int day);

}  // namespace zub6
