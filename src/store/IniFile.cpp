// The settings helpers: one open-parse-close cycle per call, durable writes through DurableFile.
#include "store/IniFile.h"

#include "store/DurableFile.h"
#include "store/IniText.h"

namespace zub6 {

// ReadSettledFile reads an empty file once more after kEmptyFilePause. Only Unreadable throws; a
// missing file yields empty text.
std::string ReadSettingsText(const std::string& file) {
    std::string contents;
    const FileRead read = ReadSettledFile(file, contents);
    if (read == FileRead::Unreadable) throw ReadFailure(file, read.reason, read.cause);
    return contents;  // empty for a missing file: every value absent
}

// The file is read once here, and this can throw ReadFailure. Every later lookup uses this copy,
// so the lookups agree with each other but do not see later writes.
IniSnapshot::IniSnapshot(const std::string& file) : contents_(ReadSettingsText(file)) {}

std::string IniSnapshot::Read(std::string_view section, std::string_view key) const {
    const auto value = FindIniValue(contents_, section, key);
    // Callers compare the result with kIniAbsent, as LoadLog does to find where the entries end.
    return value ? std::string(*value) : std::string(kIniAbsent);
}

bool IniSnapshot::SectionExists(std::string_view section) const { return IniSectionHasKeys(contents_, section); }

bool IniSnapshot::ValueExists(std::string_view section, std::string_view key) const {
    return FindIniValue(contents_, section, key).has_value();
}

// Each call reads and parses the whole file. Several values from one file are read more cheaply,
// and consistently, through a single IniSnapshot.
std::string ReadIniValue(const std::string& file, std::string_view section, std::string_view key) {
    return IniSnapshot(file).Read(section, key);
}

WriteResult WriteIniValue(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view value) {
    return SettingsChange().Set(file, section, key, value).Commit();
}

// A single commit for all entries, so the file is rewritten once. A key set twice ends with the
// later value, as kConfig relies on.
WriteResult WriteIniValues(const std::string& file, std::span<const IniEntry> entries) {
    return SettingsChange().Set(file, entries).Commit();
}

// Reads the file again on each call. An unreadable file throws ReadFailure rather than answering
// false.
bool SectionExists(const std::string& file, std::string_view section) {
    return IniSnapshot(file).SectionExists(section);
}

bool ValueExists(const std::string& file, std::string_view section, std::string_view key) {
    return IniSnapshot(file).ValueExists(section, key);
}

WriteResult EraseSection(const std::string& file, std::string_view section) {
    return SettingsChange().EraseSection(file, section).Commit();
}

}  // namespace zub6
