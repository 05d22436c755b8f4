// Damaging a reply on its way to the POS: a wrong check value, the first half of its bytes, and what of
// its text a cut reply still carries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "link/Framing.h"

namespace zub6::control {

// The same bytes with the four check digits changed to a value that does not fit the text.
std::string WithWrongCheck(std::string bytes);

// The check characters of framed bytes (the four before the closing CR); empty when too short for them.
std::string CheckDigitsOf(std::string_view bytes);

// The first half of the bytes (rounded down).
std::string FirstHalf(std::string_view bytes);

// The part of the reply's text within its first `sent` bytes: what of the text a cut reply carries.
std::string TextWithin(const Reply& reply, std::size_t sent);

}  // namespace zub6::control
