// The read and write helpers of the settings files. Every call opens, parses and closes the file:
// nothing is cached, so a value written by one command (or by hand) is seen by the next.
//
// Only a missing file, section or key is absent ("NULL"). A file that is there but cannot be opened or
// read (a folder in its place, no descriptor left, an I/O error) is a failure: every read throws
// ReadFailure (core/ReadFailure.h) with the file and why, and never answers with a value it did not read.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/ReadFailure.h"
#include "core/WriteResult.h"
#include "store/SettingsChange.h"

namespace zub6 {

// The absence marker: what a read of a missing file, section or key returns.
inline constexpr std::string_view kIniAbsent = "NULL";

// The stored value, surrounding blanks removed, or "NULL" when the file, section or key is absent.
// ReadFailure when the file cannot be read.
std::string ReadIniValue(const std::string& file, std::string_view section, std::string_view key);

// Stores the value, creating file, section and key as needed, durably and atomically. Failed when the
// write fails or the names or value contain a line break (or "]" in the section, "=" in the key):
// then nothing on disk has changed.
WriteResult WriteIniValue(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view value);

// Several writes in one go: the file ends as the same WriteIniValue calls in this order would leave it,
// but written once, so all of them or none reach the disk.
WriteResult WriteIniValues(const std::string& file, std::span<const IniEntry> entries);

// True when the section holds at least one key (a header alone counts as absent). ReadFailure when the
// file cannot be read.
bool SectionExists(const std::string& file, std::string_view section);

// True when the key is present in the section, whatever its value (empty or "NULL" included). ReadFailure
// when the file cannot be read.
bool ValueExists(const std::string& file, std::string_view section, std::string_view key);

// The text of a settings file, read as a rewrite reads it (ReadSettledFile): empty when the file is
// missing. ReadFailure when it cannot be read.
std::string ReadSettingsText(const std::string& file);

// One read of a file for several look-ups within one operation; never kept from one operation to the
// next, so the no-cache rule holds. The read happens here: a file that cannot be read throws ReadFailure
// before any look-up, so an operation that reads first changes nothing when it fails.
class IniSnapshot {
public:
    explicit IniSnapshot(const std::string& file);
    std::string Read(std::string_view section, std::string_view key) const;  // "NULL" when absent
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

private:
    std::string contents_;
};

// Removes the section's header and keys (every occurrence of it). Done when the section is gone
// afterwards, also when it was never there (the file is then left as it is).
WriteResult EraseSection(const std::string& file, std::string_view section);

}  // namespace zub6
