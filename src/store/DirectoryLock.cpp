// POSIX implementation of the directory lock: flock on a descriptor of the directory. The holder's
// process id comes from the system's table of locks (/proc/locks on Linux); elsewhere it goes unnamed.
#include "store/DirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#ifdef __linux__
#include <sys/sysmacros.h>
#endif

namespace zub6 {
namespace {

// The process holding a whole-file lock (flock) on the file with this device and inode, if the system
// says. A line of /proc/locks reads "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953507 0 EOF" (the device's
// major and minor number in hex, then the inode); a waiter's line has "->" after its number.
std::optional<long> LockHolder([[maybe_unused]] const struct stat& file) {
#ifdef __linux__
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> where) || kind != "FLOCK" || pid <= 0) continue;
        unsigned long devMajor = 0, devMinor = 0, inode = 0;
        char colon1 = 0, colon2 = 0;
        std::istringstream id(where);
        if (!(id >> std::hex >> devMajor >> colon1 >> devMinor >> colon2 >> std::dec >> inode) || colon1 != ':' ||
            colon2 != ':')
            continue;
        if (devMajor == major(file.st_dev) && devMinor == minor(file.st_dev) && inode == file.st_ino) return pid;
    }
#endif
    return std::nullopt;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory) {
    // The directory itself, not a link to one: a descriptor opened for reading is enough for flock.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        problem_ = "cannot lock " + directory + " (" + std::strerror(errno) + "): one module per directory";
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return;
    }
    const int error = errno;
    struct stat status {};
    const auto holder = ::fstat(fd, &status) == 0 ? LockHolder(status) : std::nullopt;
    ::close(fd);
    if (error != EWOULDBLOCK) {
        problem_ = "cannot lock " + directory + " (" + std::strerror(error) + "): one module per directory";
        return;
    }
    problem_ = directory + " is in use by another zub6" + (holder ? " (pid " + std::to_string(*holder) + ")" : "") +
               ": one module per directory";
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zub6
