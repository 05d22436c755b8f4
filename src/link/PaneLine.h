// How the Command and Response panes show TCP traffic: header bytes (and the final byte of a reply)
// as bracketed hex pairs, everything else as the characters themselves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zub6 {

// The first `bracketedHead` bytes and, when bracketLast is set, the last byte as "[XX]" (two
// upper-case hex digits); every other byte as it stands.
std::string BracketedPaneLine(std::string_view bytes, std::size_t bracketedHead, bool bracketLast);

}  // namespace zub6
