// A file that could not be read: it is there (or may be), but opening or reading it failed. Only a missing
// file, section or key is absent ("NULL"); this is a failure with its cause, never a value.
//
// The store's reads throw it, so no caller can take it for an absent value. A command whose failed write
// has a reply of its own answers it with that reply ("SM!KD99"); in any other command it reaches the
// dispatcher like every failure no reply code covers: "GL!ER21", and "Command X failed: <file>: <reason>"
// in the event log. Start-up stops on it; an operator's action or a control request reports it.
#pragma once

#include <exception>
#include <string>
#include <system_error>

#include "core/WriteResult.h"

namespace zub6 {

class ReadFailure : public std::exception {
public:
    // file: the path that could not be read; reason: why, in words ("cannot open it to read: Too many open
    // files"); cause: the system's error behind it.
    ReadFailure(std::string file, std::string reason, std::error_code cause = {});

    const std::string& File() const { return file_; }
    const std::string& Reason() const { return reason_; }
    const std::error_code& Cause() const { return cause_; }
    // "<file>: <reason>", as WriteResult::Describe says it of a write.
    const char* what() const noexcept override { return text_.c_str(); }
    // The same failure as the outcome of an action that was to store something and never got that far.
    WriteResult AsWriteResult() const { return WriteResult::Failed(file_, reason_, cause_); }

private:
    std::string file_;
    std::string reason_;
    std::error_code cause_;
    std::string text_;
};

// What the operator is told: "Could not read <file> (<reason>)."
std::string NotReadMessage(const ReadFailure& failure);

}  // namespace zub6
