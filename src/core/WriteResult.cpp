#include "core/WriteResult.h"

namespace zub6 {

WriteResult WriteResult::Failed(std::string file, std::string reason) {
    WriteResult result;
    result.done_ = false;
    result.file_ = std::move(file);
    result.reason_ = std::move(reason);
    return result;
}

std::string WriteResult::Describe() const { return done_ ? std::string("done") : file_ + ": " + reason_; }

std::string NotStoredMessage(const WriteResult& failure) {
    return "Could not write " + failure.File() + " (" + failure.Reason() + "). Nothing was changed.";
}

}  // namespace zub6
