/*
 * Turns reply codes and event types into the digits a reply or log entry carries, and forms a
 * reply mnemonic from a command's text.
 */
#include "core/ReplyCodes.h"

namespace zub6 {

std::string Digits(ReplyCode code) {
    const unsigned value = static_cast<unsigned>(code);
    // Only the last two decimal digits are kept, zero-padded: code 4 gives "04".
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string Digits(EventType type) { return std::to_string(static_cast<unsigned>(type)); }

std::string ReplyMnemonic(std::string_view command) {
    std::string mnemonic(command.substr(0, 5));
    if (mnemonic.size() >= 3) mnemonic[2] = '!';
    return mnemonic;
}

std::string CodeReply(std::string_view replyMnemonic, ReplyCode code) {
    return std::string(replyMnemonic) + Digits(code);
}

}  // namespace zub6
