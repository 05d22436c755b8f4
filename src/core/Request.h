// A command as a handler receives it, and the field cursor that reads its parameters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/Transport.h"

namespace zub6 {

struct Request {
    // TCP: the command text without header and check digits.
    // Serial: the command text followed by its four check digits (everything before the CR).
    std::string text;
    // Bytes of the packet as delivered: marker or first character through the CR.
    std::size_t packetLength = 0;
    // TCP header mode (0 short, 1 long); 0 on the serial line.
    int mode = 0;
    Transport transport = Transport::Tcp;
};

// Reads "type letter, value, ~" fields. Starts on the first value (offset 6: after the five-character
// mnemonic and the first type letter). A value runs to "~", to the caller's maximum length or to the
// end of the text; the cursor then steps two characters on (over "~" and the next type letter).
// Never reads past the end of the text: past the end every value is empty.
class FieldCursor {
public:
    explicit FieldCursor(std::string_view text, std::size_t start = 6) : text_(text), pos_(start) {}

    std::string Next(std::size_t maxLength);
    // Offset of the next value (may lie past the end).
    std::size_t Position() const { return pos_; }
    bool AtEnd() const { return pos_ >= text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_;
};

}  // namespace zub6
