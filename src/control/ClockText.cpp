#include "control/ClockText.h"

#include <string>
#include <utility>

#include "core/DateTime.h"

namespace zub6::control {
namespace {

constexpr std::size_t kBasicLength = 16;       // 20310601T120000Z
constexpr std::size_t kExtendedLength = 20;    // 2031-06-01T12:00:00Z
constexpr std::size_t kWithOffsetLength = 25;  // 2031-06-01T14:00:00+02:00

std::optional<int> TwoDigits(std::string_view text, std::size_t at) {
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    return (a - '0') * 10 + (b - '0');
}

// The basic form's reading; its 'T' and 'Z' are required here, unlike where the files are read.
std::optional<std::int64_t> Basic(std::string_view text) {
    if (text.size() != kBasicLength || text[8] != 'T' || text[15] != 'Z') return std::nullopt;
    const auto t = ParseIsoTime(text);
    if (!t) return std::nullopt;
    return SerialSeconds(*t);
}

// Seconds east of UTC in "+hh:mm" or "-hh:mm" (hours up to 23).
std::optional<std::int64_t> Offset(std::string_view text) {
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
    const auto hours = TwoDigits(text, 1);
    const auto minutes = TwoDigits(text, 4);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    const std::int64_t seconds = std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60;
    return text[0] == '-' ? -seconds : seconds;
}

}  // namespace

std::optional<std::int64_t> ParseClockText(std::string_view text) {
    if (text.size() == kBasicLength) return Basic(text);
    if (text.size() != kExtendedLength && text.size() != kWithOffsetLength) return std::nullopt;
    // YYYY-MM-DDThh:mm:ss: the separators where they belong, then the same digits as the basic form.
    static constexpr std::pair<std::size_t, char> kSeparators[] = {{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}};
    for (const auto& [at, c] : kSeparators) {
        if (text[at] != c) return std::nullopt;
    }
    std::string basic;
    basic.reserve(kBasicLength);
    basic.append(text.substr(0, 4)).append(text.substr(5, 2)).append(text.substr(8, 2));
    basic.append(1, 'T').append(text.substr(11, 2)).append(text.substr(14, 2)).append(text.substr(17, 2));
    basic.append(1, 'Z');
    const auto reading = Basic(basic);
    if (!reading) return std::nullopt;
    if (text.size() == kExtendedLength) return text[19] == 'Z' ? reading : std::nullopt;
    const auto offset = Offset(text.substr(19));
    if (!offset) return std::nullopt;
    return *reading - *offset;
}

}  // namespace zub6::control
