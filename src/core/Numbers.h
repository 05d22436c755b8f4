// Text to number the way the module converts settings and command fields: whole text, decimal only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zub6 {

// Optional sign, then one or more decimal digits, nothing else (no blanks); empty when not a number
// or outside the 64-bit range.
std::optional<std::int64_t> ParseDecimal(std::string_view text);

// Same, limited to the int range.
std::optional<int> ParseInt(std::string_view text);

// Decimal digits only, at least one (no sign, no blanks), within the 64-bit range: how every register
// number and other numeric command field is read, so "+1" means the same (nothing) to every command.
std::optional<std::int64_t> ParseDigits(std::string_view text);

}  // namespace zub6
