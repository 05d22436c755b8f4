// Reading and damaging the bytes of a reply as they go to the POS: the text inside a framed TCP reply,
// a bare reply or a serial reply, a wrong check value, the first half.
#pragma once

#include <string>
#include <string_view>

namespace zub6::control {

// The reply text without header, check digits and CR. Bytes cut short (a partial reply) give what of
// the text arrived.
std::string ReplyText(std::string_view bytes);

// The same bytes with the four check digits changed to a value that does not fit the text.
std::string WithWrongCheck(std::string bytes);

// The first half of the bytes (rounded down).
std::string FirstHalf(std::string_view bytes);

}  // namespace zub6::control
