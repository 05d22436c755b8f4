// What became of a write to a file: done, or which file could not be written and why. Every function
// that writes returns one, and the type cannot be dropped unlooked-at.
#pragma once

#include <string>

namespace zub6 {

class [[nodiscard]] WriteResult {
public:
    static WriteResult Done() { return WriteResult(); }
    // file: the path that could not be written; reason: why, in words ("cannot create .X.tmp: File exists").
    static WriteResult Failed(std::string file, std::string reason);

    explicit operator bool() const { return done_; }
    const std::string& File() const { return file_; }
    const std::string& Reason() const { return reason_; }
    // "<file>: <reason>", or "done".
    std::string Describe() const;

private:
    WriteResult() = default;
    bool done_ = true;
    std::string file_;
    std::string reason_;
};

// What the operator is told when an action could not store its result: the file, why, and that
// nothing was changed.
std::string NotStoredMessage(const WriteResult& failure);

}  // namespace zub6
