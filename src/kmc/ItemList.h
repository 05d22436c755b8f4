// Item lists, the byte strings the key derivation and the MAC tags are computed over:
// one count byte, then every item as one length byte followed by its bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Hex.h"

namespace zub6 {

// One item: text contributes its ASCII bytes.
struct Item {
    Bytes bytes;
    // Implicit on purpose, so a list reads as its items.
    Item(std::string_view text) : bytes(text.begin(), text.end()) {}
    Item(const char* text) : Item(std::string_view(text)) {}
    Item(const std::string& text) : Item(std::string_view(text)) {}
    Item(Bytes b) : bytes(std::move(b)) {}
};

// Empty when an item is longer than 255 bytes or there are 256 items or more: neither fits its
// one-byte length, and a cut length would make the list ambiguous.
std::optional<Bytes> ItemList(const std::vector<Item>& items);

}  // namespace zub6
