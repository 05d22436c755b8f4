// One module per working directory: an advisory lock on a lock file beside the settings files, held for
// the life of the process and released by the system when the process ends, however it ends. Everything
// that writes the settings files (the module, the one-shot subcommands) takes it first.
#pragma once

#include <string>

namespace zub6 {

inline constexpr const char* kLockFileName = "zub6.lock";

class DirectoryLock {
public:
    // Tries to take the lock on directory/zub6.lock and writes this process's id into the file.
    explicit DirectoryLock(const std::string& directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Why the lock is not held, for the operator: who holds it, or what stopped the lock file.
    const std::string& Problem() const { return problem_; }

private:
    int fd_ = -1;
    std::string problem_;
};

}  // namespace zub6
