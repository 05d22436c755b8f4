// POSIX implementation of whole-file reads and durable atomic replacement.
#include "store/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>

namespace zub6 {
namespace {

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the result, which can carry a delayed write error.
    bool Close() {
        // The descriptor is cleared before close, so the destructor never closes it a second time,
        // even when close fails.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Loops because write may take only part of the data; EINTR is retried, and any other failure
// returns false with errno left set for the caller's message.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The leading true marks a stamp taken from an existing file; StampOf returns the default stamp
// when stat fails.
FileStamp StampFrom(const struct stat& info) {
    return FileStamp{true,
                     static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec),
                     static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

// Examples: "conf/a.json" gives "conf", "a.json" gives ".", and "/a.json" gives "/".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The path with its symbolic links followed (the last component's, as often as it is one); a link whose
// target is missing leads to that target, which the write then creates.
std::string FollowLinks(std::string path) {
    // Stops after 40 hops so that a loop of links ends; the path reached by then is returned.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        // When readlink fails, the link's own path is used.
        if (n <= 0) return path;
        target.resize(static_cast<std::size_t>(n));
        // A relative target is resolved against the link's folder: "conf/link" pointing at
        // "real.json" becomes "conf/real.json".
        if (target.front() == '/')
            path = target;
        else
            path = FolderOf(path).append("/").append(target);
    }
    return path;
}

// The system's text for an error number. strerror rather than the error category's message: the
// category's is a virtual call, which the sanitizers cannot check when no descriptor is left.
std::string ErrorText(int error) { return std::strerror(error); }

// The message reads as the step, then the system's text, for example "cannot read it: Input/output
// error".
FileRead Unreadable(std::string_view step, int error) {
    return FileRead{FileRead::Unreadable, std::string(step) + ": " + ErrorText(error),
                    std::error_code(error, std::generic_category())};
}

}  // namespace

FileStamp StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return FileStamp{};
    return StampFrom(info);
}

FileRead ReadWholeFile(const std::string& path, std::string& contents, FileStamp* stamp) {
    // Both outputs are reset first, so every failure leaves empty contents and a default stamp.
    contents.clear();
    if (stamp) *stamp = FileStamp{};
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        // A path through something that is not a folder counts as missing, like an absent file.
        if (errno == ENOENT || errno == ENOTDIR) return FileRead{FileRead::Missing, {}, {}};
        return Unreadable("cannot open it to read", errno);
    }
    struct stat info {};
    // A failed fstat is not fatal: the stamp stays default and the read goes on.
    if (::fstat(fd.get(), &info) == 0) {
        if (stamp) *stamp = StampFrom(info);
        // The size is only a reservation hint; the loop reads until end of file whatever the size
        // says.
        if (info.st_size > 0) contents.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            contents.clear();
            return Unreadable("cannot read it", errno);
        }
        // A zero-byte read is the end of the file, and the default FileRead is the success result.
        if (n == 0) return FileRead{};
        contents.append(buffer, static_cast<std::size_t>(n));
    }
}

// A file read as empty is read once more after kEmptyFilePause, and the second result stands
// whatever it is.
FileRead ReadSettledFile(const std::string& path, std::string& contents, FileStamp* stamp) {
    FileRead read = ReadWholeFile(path, contents, stamp);
    if (read == FileRead::Read && contents.empty()) {
        std::this_thread::sleep_for(kEmptyFilePause);
        read = ReadWholeFile(path, contents, stamp);
    }
    return read;
}

// The temporary sits beside the link-followed target as a hidden name, for example "conf/a.json"
// staged as "conf/.a.json.tmp"; a path ending in "/" has no name, so temporary_ stays empty and
// Write refuses.
StagedFile::StagedFile(std::string path) : path_(std::move(path)), target_(FollowLinks(path_)) {
    const std::size_t slash = target_.find_last_of('/');
    folder_ = FolderOf(target_);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (!name.empty()) temporary_ = folder_ + "/." + name + ".tmp";
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      folder_(std::move(other.folder_)),
      temporary_(std::move(other.temporary_)),
      staged_(other.staged_) {
    // Only the new owner may unlink the temporary.
    other.staged_ = false;
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this == &other) return *this;
    // This object's own staged temporary is removed before it takes over the other's.
    Discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    folder_ = std::move(other.folder_);
    temporary_ = std::move(other.temporary_);
    staged_ = other.staged_;
    other.staged_ = false;
    return *this;
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() {
    // Only a temporary this object created is unlinked.
    if (staged_) ::unlink(temporary_.c_str());
    staged_ = false;
}

WriteResult StagedFile::Fail(std::string_view step, int error) const {
    return WriteResult::Failed(path_, std::string(step) + ": " + ErrorText(error),
                               std::error_code(error, std::generic_category()));
}

WriteResult StagedFile::Write(std::string_view contents, unsigned mode) {
    if (temporary_.empty()) return WriteResult::Failed(path_, "not a file name");
    // A stale copy from a crash is replaced; anything else at that name (a folder) stops the write.
    ::unlink(temporary_.c_str());
    // O_EXCL after the unlink means the write never goes through a file or link someone else puts
    // at that name.
    Descriptor out(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!out.valid()) {
        const int error = errno;  // before the message is put together
        // The message names the temporary without its folder: with folder "conf" and temporary
        // "conf/.a.json.tmp", it shows ".a.json.tmp".
        return Fail("cannot create " + temporary_.substr(folder_.size() + 1), error);
    }
    // Set as soon as the temporary exists, so any later failure leaves it to Discard or the
    // destructor to remove.
    staged_ = true;
    if (!WriteAll(out.get(), contents)) return Fail("cannot write its new contents", errno);
    // The contents reach the disk before the rename makes the target point at them.
    if (::fsync(out.get()) != 0) return Fail("cannot flush its new contents to disk", errno);
    // The result of close is checked because it can report a delayed write error.
    if (!out.Close()) return Fail("cannot write its new contents", errno);
    return WriteResult::Done();
}

WriteResult StagedFile::Commit() {
    if (!staged_) return WriteResult::Failed(path_, "nothing staged");
    // The folder is opened before the rename, so failing to open it leaves the target untouched.
    Descriptor dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return Fail("cannot open its folder", errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail("cannot replace it", errno);
    // After the rename the temporary name no longer exists, so Discard must not unlink anything.
    staged_ = false;
    // The new contents are in place; the rename itself is durable once the folder is flushed.
    if (::fsync(dir.get()) != 0) return Fail("replaced, but its folder cannot be flushed to disk", errno);
    return WriteResult::Done();
}

WriteResult ReplaceFileDurably(const std::string& path, std::string_view contents, unsigned mode) {
    StagedFile file(path);
    // On a failed write, the destructor removes the temporary and the old contents stay in place.
    if (auto written = file.Write(contents, mode); !written) return written;
    return file.Commit();
}

bool FileMissing(const std::string& path) {
    struct stat info {};
    // Only ENOENT and ENOTDIR count as missing; an existing file, or one that stat cannot reach
    // for another reason such as permissions, gives false.
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace zub6
