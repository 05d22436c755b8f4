#include <cstdio>
#include <optional>
#include <string_view>

#include "core/Numbers.h"
#include "link/StatusCommands.h"

namespace zub6 {
namespace {

constexpr int kMaximumEchoCount = 512;
// Text (mnemonic, delay, count), check digits and CR around the echo data on the serial line.
constexpr std::size_t kSerialEchoOverhead = 15;

// The decimal number in text[pos, pos + length); empty when it is not one (or cut short to nothing).
std::optional<int> FixedNumber(std::string_view text, std::size_t pos, std::size_t length) {
    if (pos >= text.size()) return std::nullopt;
    return ParseInt(text.substr(pos, length));
}

}  // namespace

std::string EchoCommand(ModuleContext& ctx, const Request& request) {
    const std::string_view text = request.text;
    const auto count = FixedNumber(text, 7, 3);
    if (!count || *count < 0) return "GL!EC98";  // a negative count would echo what is not there
    if (request.transport == Transport::Serial &&
        request.packetLength != static_cast<std::size_t>(*count) + kSerialEchoOverhead)
        return "GL!EC02";
    if (*count > kMaximumEchoCount) return "GL!EC98";
    // On the serial line the length check guarantees count characters before the check digits.
    const std::string_view data = text.size() > 10 ? text.substr(10, static_cast<std::size_t>(*count)) : "";
    const auto delay = FixedNumber(text, 5, 2);
    if (!delay) return "GL!EC98";
    if (*delay > 0) ctx.pump.Wait(*delay * 1000);  // a negative delay, like 0, does not wait

    char countText[8];
    std::snprintf(countText, sizeof countText, "%03d", *count);
    return std::string("GL!EC00") + countText + std::string(data);
}

}  // namespace zub6
