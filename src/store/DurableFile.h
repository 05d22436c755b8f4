// Whole-file reads and durable atomic replacement: the only place that talks to the operating system.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "core/WriteResult.h"

namespace zub6 {

// What became of a whole-file read. Missing: the file does not exist, nor a folder on its path (or a
// plain file stands where that folder would be), which is the only way a file is absent. Unreadable: it may well exist but could not be opened or read (a folder,
// no permission, no descriptor left, an I/O error); reason and cause say why.
struct FileRead {
    enum State { Read, Missing, Unreadable };
    State state = Read;
    std::string reason;  // "cannot open it to read: Too many open files", "cannot read it: Is a directory"
    std::error_code cause;
    bool operator==(State other) const { return state == other; }
};

inline constexpr auto kEmptyFilePause = std::chrono::milliseconds(50);

// Which file and which version of it: a rewrite compares the stamp of the file it read with the file in
// place just before its rename, so it never turns over what another writer wrote meanwhile.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// Reads the whole file into `contents` (left empty unless Read). The stamp, when asked for, is that of the
// file as read.
FileRead ReadWholeFile(const std::string& path, std::string& contents, FileStamp* stamp = nullptr);

// ReadWholeFile for settings: a file that exists but reads as empty is given a moment (kEmptyFilePause)
// and read once more, since someone rewriting it in place may be between the truncate and the write.
// One that stays empty is empty.
FileRead ReadSettledFile(const std::string& path, std::string& contents, FileStamp* stamp = nullptr);

// The stamp of the file now (following links); not existing when it is missing.
FileStamp StampOf(const std::string& path);

// A file's new contents, written and flushed to disk beside it (as ".NAME.tmp", one fixed name per file,
// so a crash leaves at most one stale copy) and waiting to be renamed over it. Until Commit nothing on
// disk has changed but that temporary file, which is removed again when the staged file is destroyed
// uncommitted. Several files staged first and committed afterwards change together unless a rename
// itself fails. A path that is a symbolic link is written at its target (staged beside the target and
// renamed over it), so the link stays a link.
class StagedFile {
public:
    explicit StagedFile(std::string path);
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    // Discards what this one staged and takes the other's place.
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& Path() const { return path_; }
    // The file the rename replaces: the path itself, or the file its links lead to.
    const std::string& Target() const { return target_; }
    // Writes and flushes the temporary file, created with the given mode.
    WriteResult Write(std::string_view contents, unsigned mode = 0600);
    // Renames the temporary file over the file, then flushes the folder so the rename is durable.
    WriteResult Commit();
    // Removes the temporary file; the file stays as it is. (One fixed temporary name per file: a file is
    // staged anew only after what was staged for it is discarded.)
    void Discard();

private:
    WriteResult Fail(std::string_view step, int error) const;

    std::string path_;
    std::string target_;
    std::string folder_;
    std::string temporary_;  // empty when the path names no file
    bool staged_ = false;
};

// Stages and commits one file: a crash leaves either the old or the new file; on failure up to the
// rename nothing on disk has changed.
WriteResult ReplaceFileDurably(const std::string& path, std::string_view contents, unsigned mode = 0600);

// True only when the file is missing as ReadWholeFile means it; a file whose state cannot be told (no
// permission to look, an I/O error) is not missing.
bool FileMissing(const std::string& path);

}  // namespace zub6
