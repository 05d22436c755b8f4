#include "kmc/FieldSplitter.h"

#include <algorithm>

namespace zub6 {

const std::string& ParseRecord::operator[](std::size_t k) const {
    static const std::string kEmpty;
    return k < slots.size() ? slots[k] : kEmpty;
}

ParseRecord SplitFields(bool skipType, char separator, std::size_t n, std::string_view text) {
    constexpr std::size_t kSlots = 50;
    ParseRecord result;
    result.slots.resize(std::min(n, kSlots));
    const std::size_t length = text.size();

    // Positions are 1-based as in the record descriptions: the character at p is text[p - 1].
    std::size_t p = 0;
    if (skipType) {
        const std::size_t bar = text.find('|');
        p = bar == std::string_view::npos ? length : bar + 1;
    }
    for (std::size_t k = 0; k < result.slots.size(); ++k) {
        ++p;
        std::string field;
        // The character at position `length` is never collected.
        while (p < length && text[p - 1] != separator) {
            field.push_back(text[p - 1]);
            ++p;
        }
        result.slots[k] = std::move(field);
        if (p >= length) break;  // ran into the end: this last field does not count
        ++result.count;
    }
    return result;
}

}  // namespace zub6
