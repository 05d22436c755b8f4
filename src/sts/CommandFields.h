// Reading and checking the parameters of the token commands. A field the command cannot use ends it with
// a Refusal (core/Refusal.h), which the dispatcher answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Refusal.h"
#include "core/Request.h"

namespace zub6::sts {

class CommandFields {
public:
    explicit CommandFields(std::string_view text) : text_(text), cursor_(text) {}

    // A value of at most max characters; a longer one is refused with 61 as soon as the extra
    // character has been read.
    std::string Text(std::size_t max);
    // A value read up to "~" (or the end), cut at max characters without refusal.
    std::string Cut(std::size_t max) { return cursor_.Next(max); }
    // Decimal digits only, at most max of them; anything else 61.
    int Decimal(std::size_t max);
    // Hex digits of either case, at most maxDigits; longer 61, not hex or empty 61.
    std::uint32_t Hex(std::size_t maxDigits);
    // The meter number field: its first digit skipped, then exactly 17 decimal digits (else 61).
    std::string Meter();
    // The meter number field passed over as 18 characters whatever it holds.
    void SkipMeter();

private:
    std::string_view text_;
    FieldCursor cursor_;
};

bool AllDecimal(std::string_view s);
// Decimal digits only (no sign); empty when not a number or out of the int range.
std::optional<int> FieldNumber(std::string_view s);
std::optional<std::uint32_t> HexNumber(std::string_view s);  // 1 to 8 hex digits

}  // namespace zub6::sts
