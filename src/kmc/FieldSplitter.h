// The field splitter of the KMC records: fields between separators, with the quirks the record formats
// are built around (a field that ends the text is not counted and loses its last character).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zub6 {

// The result of one split (`Parse_Record`). Slot k holds field k; slots the split did not reach are
// empty, so a record with missing fields compares as empty text rather than as a stale earlier field.
struct ParseRecord {
    std::size_t count = 0;  // fields that ended at a separator
    std::vector<std::string> slots;

    // Empty text for a slot beyond the split.
    const std::string& operator[](std::size_t k) const;
};

// skipType: start after the first "|" of the text (always "|", whatever the separator), so the record
// type in front of it is never looked at. At most `n` slots are filled (n at most 50).
ParseRecord SplitFields(bool skipType, char separator, std::size_t n, std::string_view text);

}  // namespace zub6
