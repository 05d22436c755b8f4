// The times a test bench may set the module's clock to, as ISO 8601 text in two forms: the basic form
// the settings files write (YYYYMMDDThhmmssZ) and the extended form (YYYY-MM-DDThh:mm:ssZ, or with an
// offset, YYYY-MM-DDThh:mm:ss+hh:mm). The module's clock is written with a Z everywhere, so a time with
// an offset is moved to that Z: the clock then reads the instant given, as the files would write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zub6::control {

// The module's clock reading the text names, in serial seconds (core/DateTime); empty when the text is
// in neither form or names no real date and time. An offset may carry the reading out of four-digit
// years: the clock's own bounds judge that.
std::optional<std::int64_t> ParseClockText(std::string_view text);

}  // namespace zub6::control
