// One module per working directory: an advisory lock on a lock file beside the settings files, held for
// the life of the process and released by the system when the process ends, however it ends. Everything
// that writes the settings files (the module, the one-shot subcommands) takes it first.
#pragma once

#include <string>

namespace zub6 {

inline constexpr const char* kLockFileName = "zub6.lock";

class DirectoryLock {
public:
    // Tries to take the lock on directory/zub6.lock and writes this process's id into the file. A
    // directory where the lock file cannot be created takes no new files at all, so no settings file can
    // be written there either: that is left to the writes to report, and the lock counts as not taken.
    explicit DirectoryLock(const std::string& directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Another process holds the lock: the directory is not to be written.
    bool TakenByAnother() const { return taken_; }
    // Who holds the lock, for the operator.
    const std::string& Problem() const { return problem_; }

private:
    int fd_ = -1;
    bool taken_ = false;
    std::string problem_;
};

}  // namespace zub6
