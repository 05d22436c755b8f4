#include "core/WriteResult.h"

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

bool IsTransientCause(const std::error_code& cause) {
    for (const std::errc transient :
         {std::errc::too_many_files_open, std::errc::too_many_files_open_in_system, std::errc::not_enough_memory,
          std::errc::no_buffer_space, std::errc::resource_unavailable_try_again, std::errc::interrupted})
        if (cause == transient) return true;
    return false;
}

std::string NotStoredMessage(const WriteResult& failure) {
    return "Could not write " + failure.File() + " (" + failure.Reason() + "). Nothing was changed.";
}

}  // namespace zub6
