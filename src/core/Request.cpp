/*
 * Steps a cursor through "~"-separated command fields, one bounded value per call.
 */
#include "core/Request.h"

namespace zub6 {

std::string FieldCursor::Next(std::size_t maxLength) {
    std::string value;
    std::size_t i = pos_;
    while (i < text_.size() && text_[i] != '~' && value.size() < maxLength) {
        value.push_back(text_[i]);
        ++i;
    }
    // Past the end, pos_ keeps growing by two and the loop copies nothing.
    pos_ = i + 2;
    return value;
}

}  // namespace zub6
