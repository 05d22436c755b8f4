// What became of a write to a file: done, or which file could not be written and why. Every function
// that writes returns one, and the type cannot be dropped unlooked-at.
#pragma once

#include <string>
#include <system_error>

namespace zub6 {

class [[nodiscard]] WriteResult {
public:
    static WriteResult Done() { return WriteResult(); }
    // file: the path that could not be written; reason: why, in words ("cannot create .X.tmp: File exists");
    // cause: the system's error behind it, when there is one.
    static WriteResult Failed(std::string file, std::string reason, std::error_code cause = {});

    explicit operator bool() const { return done_; }
    const std::string& File() const { return file_; }
    const std::string& Reason() const { return reason_; }
    const std::error_code& Cause() const { return cause_; }
    // The system was short of descriptors or memory for the moment: nothing is wrong with the file or its
    // folder, and the same write may succeed a moment later.
    bool Transient() const;
    // "<file>: <reason>", or "done".
    std::string Describe() const;

private:
    WriteResult() = default;
    bool done_ = true;
    std::string file_;
    std::string reason_;
    std::error_code cause_;
};

// True for the errors of a system short of descriptors or memory for the moment (EMFILE, ENFILE, ENOMEM,
// ENOBUFS, EAGAIN, EINTR).
bool IsTransientCause(const std::error_code& cause);

// What the operator is told when an action could not store its result: the file, why, and that
// nothing was changed.
std::string NotStoredMessage(const WriteResult& failure);

}  // namespace zub6
