/*
 * Renders bytes for the panes, hex-bracketing the head and optionally the last byte.
 */
#include "link/PaneLine.h"

namespace zub6 {

std::string BracketedPaneLine(std::string_view bytes, std::size_t bracketedHead, bool bracketLast) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line;
    // Each bracketed byte grows from one to four characters. Example: 0x0D becomes "[0D]".
    line.reserve(bytes.size() + 3 * bracketedHead + 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i < bracketedHead || (bracketLast && i + 1 == bytes.size())) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            line += '[';
            line += kDigits[b >> 4];
            line += kDigits[b & 0x0F];
            line += ']';
        } else {
            line += bytes[i];
        }
    }
    return line;
}

}  // namespace zub6
