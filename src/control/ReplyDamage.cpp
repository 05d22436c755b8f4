#include "control/ReplyDamage.h"

#include <algorithm>

namespace zub6::control {
namespace {

constexpr std::size_t kTrailer = kCheckDigits + 1;  // check digits and CR

}  // namespace

std::string WithWrongCheck(std::string bytes) {
    if (bytes.size() < kTrailer) return bytes;
    // Every digit moved one place on ("0" to "1", "F" to "0"): still hex, never the same value.
    for (std::size_t i = bytes.size() - kTrailer; i < bytes.size() - 1; ++i) {
        char& c = bytes[i];
        c = c == '9' ? 'A' : c == 'F' || c == 'f' ? '0' : static_cast<char>(c + 1);
    }
    return bytes;
}

std::string CheckDigitsOf(std::string_view bytes) {
    if (bytes.size() < kTrailer) return {};
    return std::string(bytes.substr(bytes.size() - kTrailer, kCheckDigits));
}

std::string FirstHalf(std::string_view bytes) { return std::string(bytes.substr(0, bytes.size() / 2)); }

std::string TextWithin(const Reply& reply, std::size_t sent) {
    const std::size_t start = ReplyHeaderLength(reply.framing);
    return reply.text.substr(0, sent > start ? std::min(sent - start, reply.text.size()) : 0);
}

}  // namespace zub6::control
