/*
 * Reads a token command's fields in order through one cursor, refusing any field it cannot use,
 * plus free helpers that parse decimal and hex text.
 */
#include "sts/CommandFields.h"

#include <limits>

#include "core/Hex.h"
#include "core/Numbers.h"

namespace zub6::sts {

bool AllDecimal(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<int> FieldNumber(std::string_view s) {
    const auto value = ParseDigits(s);
    if (!value || *value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<std::uint32_t> HexNumber(std::string_view s) {
    if (s.empty() || s.size() > 8 || !IsHexText(s)) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : s) {
        // c | 0x20 lower-cases a letter. Example: "1aF" gives 1·256 + 10·16 + 15 = 431. Eight
        // digits at most always fit 32 bits.
        const unsigned n = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        v = v << 4 | n;
    }
    return v;
}

std::string CommandFields::Text(std::size_t max) {
    // Asks for one character more than allowed, so a too-long value shows as size max+1.
    std::string value = cursor_.Next(max + 1);
    if (value.size() > max) Refuse(ReplyCode::NotANumber);
    return value;
}

int CommandFields::Decimal(std::size_t max) {
    const auto v = FieldNumber(Text(max));
    if (!v) Refuse(ReplyCode::NotANumber);
    return *v;
}

std::uint32_t CommandFields::Hex(std::size_t maxDigits) {
    const auto v = HexNumber(Text(maxDigits));
    if (!v) Refuse(ReplyCode::NotANumber);
    return *v;
}

std::string CommandFields::Meter() {
    // Restarts the cursor one character on, skipping the field's first digit.
    cursor_ = FieldCursor(text_, cursor_.Position() + 1);
    // Reading up to 18 characters lets a field of 18 or more digits be told apart from exactly 17.
    std::string digits = cursor_.Next(18);
    if (digits.size() != 17 || !AllDecimal(digits)) Refuse(ReplyCode::NotANumber);
    return digits;
}

void CommandFields::SkipMeter() { cursor_ = FieldCursor(text_, cursor_.Position() + 18 + 2); }

}  // namespace zub6::sts
