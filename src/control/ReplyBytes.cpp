#include "control/ReplyBytes.h"

#include <algorithm>

#include "link/Framing.h"

namespace zub6::control {
namespace {

constexpr std::size_t kLengthField = 2;
constexpr std::size_t kTrailer = 4 + 1;  // check digits and CR

// Bytes in front of the text: a framed TCP reply starts with its length and the marker.
std::size_t TextStart(std::string_view bytes) {
    if (bytes.size() < kLengthField + 4 || bytes.substr(kLengthField, 3) != kTcpMarker) return 0;
    const int mode = static_cast<unsigned char>(bytes[kLengthField + 3]);
    return kLengthField + TcpRequestHeaderLength(mode);  // a reply repeats the request's header
}

}  // namespace

std::string ReplyText(std::string_view bytes) {
    const std::size_t start = std::min(TextStart(bytes), bytes.size());
    std::string_view text = bytes.substr(start);
    // A whole reply ends in check digits and CR; a cut one ends wherever it was cut.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(std::min(kTrailer, text.size()));
    return std::string(text);
}

std::string WithWrongCheck(std::string bytes) {
    if (bytes.size() < kTrailer) return bytes;
    // Every digit moved one place on ("0" to "1", "F" to "0"): still hex, never the same value.
    for (std::size_t i = bytes.size() - kTrailer; i < bytes.size() - 1; ++i) {
        char& c = bytes[i];
        c = c == '9' ? 'A' : c == 'F' || c == 'f' ? '0' : static_cast<char>(c + 1);
    }
    return bytes;
}

std::string FirstHalf(std::string_view bytes) { return std::string(bytes.substr(0, bytes.size() / 2)); }

}  // namespace zub6::control
