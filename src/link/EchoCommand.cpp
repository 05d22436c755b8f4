#include <cstdio>
#include <optional>
#include <string_view>

#include "core/Numbers.h"
#include "core/Refusal.h"
#include "link/StatusCommands.h"

namespace zub6 {
namespace {

constexpr int kMaximumEchoCount = 512;
// The echo answers as "GL!EC" whichever mnemonic asked ("SM?EC" on the serial line too).
constexpr std::string_view kEchoReplyMnemonic = "GL!EC";
// Text (mnemonic, delay, count), check digits and CR around the echo data on the serial line.
constexpr std::size_t kSerialEchoOverhead = 15;

// The decimal number in text[pos, pos + length); empty when it is not one (or cut short to nothing).
std::optional<int> FixedNumber(std::string_view text, std::size_t pos, std::size_t length) {
    if (pos >= text.size()) return std::nullopt;
    return ParseInt(text.substr(pos, length));
}

[[noreturn]] void RefuseEcho(ReplyCode code) { throw Refusal::WithReply(CodeReply(kEchoReplyMnemonic, code)); }

}  // namespace

std::string EchoCommand(ModuleContext& ctx, const Request& request) {
    const std::string_view text = request.text;
    const auto count = FixedNumber(text, 7, 3);
    if (!count || *count < 0)
        RefuseEcho(ReplyCode::EchoFieldNotUsable);  // a negative count would echo what is not there
    if (request.transport == Transport::Serial &&
        request.packetLength != static_cast<std::size_t>(*count) + kSerialEchoOverhead)
        RefuseEcho(ReplyCode::WrongPacketLength);
    if (*count > kMaximumEchoCount) RefuseEcho(ReplyCode::EchoFieldNotUsable);
    // On the serial line the length check guarantees count characters before the check digits.
    const std::string_view data = text.size() > 10 ? text.substr(10, static_cast<std::size_t>(*count)) : "";
    const auto delay = FixedNumber(text, 5, 2);
    if (!delay) RefuseEcho(ReplyCode::EchoFieldNotUsable);
    if (*delay > 0) ctx.pump.Wait(*delay * 1000);  // a negative delay, like 0, does not wait

    char countText[8];
    std::snprintf(countText, sizeof countText, "%03d", *count);
    return CodeReply(kEchoReplyMnemonic, ReplyCode::Done) + countText + std::string(data);
}

}  // namespace zub6
