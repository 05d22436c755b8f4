/*
 * Writes the count byte, then each item's length byte and bytes, returning empty at the first
 * count or length over 255.
 */
#include "kmc/ItemList.h"

#include <cstdint>

namespace zub6 {

std::optional<Bytes> ItemList(const std::vector<Item>& items) {
    if (items.size() > 255) return std::nullopt;
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(items.size()));
    for (const Item& item : items) {
        if (item.bytes.size() > 255) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(item.bytes.size()));
        // Example: items "AB" and "C" give 02 02 41 42 01 43.
        out.insert(out.end(), item.bytes.begin(), item.bytes.end());
    }
    return out;
}

}  // namespace zub6
