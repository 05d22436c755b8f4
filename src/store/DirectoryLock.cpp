// POSIX implementation of the directory lock (flock on the lock file).
#include "store/DirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "store/DurableFile.h"

namespace zub6 {

DirectoryLock::DirectoryLock(const std::string& directory) {
    const std::string path = directory + "/" + kLockFileName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock file left by another user can still be locked through a descriptor opened for reading.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) return;
        taken_ = true;
        std::string holder;
        if (ReadWholeFile(path, holder) != FileRead::Read) holder.clear();  // the pid only as the file holds it
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
        problem_ = directory + " is in use by another zub6" + (holder.empty() ? "" : " (pid " + holder + ")") +
                   ": one module per directory";
        return;
    }
    fd_ = fd;
    // The holder's process id, for whoever finds the directory taken; the lock holds without it too.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) [[maybe_unused]]
        const auto noted = ::pwrite(fd_, pid.data(), pid.size(), 0);
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zub6
