// How a command ends without doing what it was asked. A refusal is thrown and caught in one place: the
// dispatcher's ExecuteCommand, which answers it and writes its note, if it has one, to the event log.
// Anything else a command throws is a failure no reply code covers: answered kGeneralRefusal, its cause
// noted in the event log.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/ReplyCodes.h"

namespace zub6 {

class Refusal : public std::exception {
public:
    // The reply is the command's reply mnemonic followed by the code's digits ("SM!VC" + "61").
    explicit Refusal(ReplyCode code, std::string note = {}) : text_(Digits(code)), note_(std::move(note)) {}
    // The reply is this text as it stands: a named reply ("GL!ER21") or one formed from named texts.
    static Refusal WithReply(std::string_view reply, std::string note = {}) {
        return Refusal(std::string(reply), true, std::move(note));
    }
    // A result that could not be stored: "GL!ER21", and the note says what was not stored. Nothing is
    // answered as done unless it was stored.
    static Refusal NotStored(std::string note) { return WithReply(kGeneralRefusal, std::move(note)); }

    // The reply for a command whose reply mnemonic is given ("SM!VC").
    std::string Reply(std::string_view replyMnemonic) const {
        return wholeReply_ ? text_ : std::string(replyMnemonic) + text_;
    }
    // The event log message that goes with the refusal; empty when there is none.
    const std::string& Note() const { return note_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Refusal(std::string text, bool wholeReply, std::string note)
        : text_(std::move(text)), wholeReply_(wholeReply), note_(std::move(note)) {}
    std::string text_;  // the code's digits, or the whole reply
    bool wholeReply_ = false;
    std::string note_;
};

// Ends the command with its reply mnemonic and this code.
[[noreturn]] inline void Refuse(ReplyCode code) { throw Refusal(code); }

}  // namespace zub6
