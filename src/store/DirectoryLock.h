// One module per working directory: an advisory lock on the directory itself, held for the life of the
// process and released by the system when the process ends, however it ends. A directory that holds the
// settings files cannot be removed or replaced while the module runs, so nothing a user does to the files
// beside them loses the lock, and no file decides who holds it. Everything that writes the settings files
// (the module, the one-shot subcommands) takes it first.
#pragma once

#include <string>

namespace zub6 {

class DirectoryLock {
public:
    // Tries to take the lock on the directory.
    explicit DirectoryLock(const std::string& directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // This process holds the lock: the directory is its to write.
    bool Held() const { return fd_ >= 0; }
    // Why not, for the operator: another process holds it (naming its process id where the system tells),
    // or the directory cannot be opened to be locked.
    const std::string& Problem() const { return problem_; }

private:
    int fd_ = -1;
    std::string problem_;
};

}  // namespace zub6
