// Whole-file reads and durable atomic replacement: the only place that talks to the operating system.
#pragma once

#include <string>
#include <string_view>

namespace zub6 {

enum class FileRead { Read, Missing, Unreadable };

// Reads the whole file into `contents`. Missing: the file (or a folder on its path) does not exist.
// Unreadable: it exists but cannot be read (a folder, no permission, an I/O error).
FileRead ReadWholeFile(const std::string& path, std::string& contents);

// Replaces the file with `contents` so that a crash leaves either the old or the new file: a temporary
// file beside it (mode 0600), written and flushed to disk, renamed over the file, then the folder
// flushed. False when any step fails; up to the rename nothing on disk has changed.
bool ReplaceFileDurably(const std::string& path, std::string_view contents);

bool FileExists(const std::string& path);

}  // namespace zub6
