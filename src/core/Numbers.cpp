/*
 * All three parsers end in one std::from_chars over the whole text, and any partial parse is
 * rejected. ParseInt narrows the range, and ParseDigits rejects any sign before parsing.
 */
#include "core/Numbers.h"

#include <charconv>
#include <limits>

namespace zub6 {

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
    // from_chars takes no leading '+', so it is removed here; "+-5" is refused rather than read as
    // negative.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters such as "12a" fail the end check, and out-of-range values set an error
    // code.
    if (err != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (text.front() == '-' && text.size() == 1) return std::nullopt;
    return value;
}

std::optional<int> ParseInt(std::string_view text) {
    const auto value = ParseDecimal(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<std::int64_t> ParseDigits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return ParseDecimal(text);
}

}  // namespace zub6
