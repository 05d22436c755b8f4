#include "core/WriteResult.h"

#include <cerrno>

namespace zub6 {

WriteResult WriteResult::Failed(std::string file, std::string reason, std::error_code cause) {
    WriteResult result;
    result.done_ = false;
    result.file_ = std::move(file);
    result.reason_ = std::move(reason);
    result.cause_ = cause;
    return result;
}

bool WriteResult::Transient() const { return !done_ && IsTransientCause(cause_); }

std::string WriteResult::Describe() const { return done_ ? std::string("done") : file_ + ": " + reason_; }

// Compared by category and number, not through the category's virtual comparison: this runs when the
// process has no descriptor left, and the sanitizers' check of a virtual call then fails on its own
// (it probes the object's memory through a pipe it cannot open) and ends the process.
bool IsTransientCause(const std::error_code& cause) {
    if (cause.category() != std::generic_category() && cause.category() != std::system_category()) return false;
    for (const int transient : {EMFILE, ENFILE, ENOMEM, ENOBUFS, EAGAIN, EINTR})
        if (cause.value() == transient) return true;
    return false;
}

std::string NotStoredMessage(const WriteResult& failure) {
    return "Could not write " + failure.File() + " (" + failure.Reason() + "). Nothing was changed.";
}

}  // namespace zub6
