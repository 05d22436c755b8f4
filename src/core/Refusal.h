// How a command ends early. A refusal is one of the command's own rules ("61": a field is not a number);
// the command's frame turns it into its reply. Anything else a command throws is a failure no reply code
// covers: the dispatcher answers it with kGeneralRefusal and notes its cause in the event log.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace zub6 {

// The reply of a command refused without a code of its own, of an unknown serial command, and of a
// command whose result could not be stored.
inline constexpr std::string_view kGeneralRefusal = "GL!ER21";

class Refusal : public std::exception {
public:
    // The reply is the command's reply mnemonic followed by this code ("61").
    static Refusal WithCode(std::string_view code) { return Refusal(std::string(code), false); }
    // The reply is this text as it stands ("GL!ER21").
    static Refusal WithReply(std::string_view reply) { return Refusal(std::string(reply), true); }

    // The reply for a command whose reply mnemonic is given ("SM!VC").
    std::string Reply(std::string_view replyMnemonic) const {
        return wholeReply_ ? text_ : std::string(replyMnemonic) + text_;
    }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Refusal(std::string text, bool wholeReply) : text_(std::move(text)), wholeReply_(wholeReply) {}
    std::string text_;
    bool wholeReply_;
};

}  // namespace zub6
