// The settings helpers: one open-parse-close cycle per call, durable writes through DurableFile.
#include "store/IniFile.h"

#include "store/DurableFile.h"
#include "store/IniText.h"

namespace zub6 {
namespace {

// The file's text; false when it exists but cannot be read (rewriting it would lose its contents).
bool LoadForWrite(const std::string& file, std::string& contents) {
    return ReadWholeFile(file, contents) != FileRead::Unreadable;
}

}  // namespace

IniSnapshot::IniSnapshot(const std::string& file) {
    // A file that cannot be read reads as empty: every value absent.
    ReadWholeFile(file, contents_);
}

std::string IniSnapshot::Read(std::string_view section, std::string_view key) const {
    const auto value = FindIniValue(contents_, section, key);
    return value ? std::string(*value) : std::string(kIniAbsent);
}

bool IniSnapshot::SectionExists(std::string_view section) const { return IniSectionHasKeys(contents_, section); }

bool IniSnapshot::ValueExists(std::string_view section, std::string_view key) const {
    return FindIniValue(contents_, section, key).has_value();
}

std::string ReadIniValue(const std::string& file, std::string_view section, std::string_view key) {
    return IniSnapshot(file).Read(section, key);
}

bool WriteIniValue(const std::string& file, std::string_view section, std::string_view key,
                   std::string_view value) {
    const IniEntry entry{std::string(section), std::string(key), std::string(value)};
    return WriteIniValues(file, std::span<const IniEntry>(&entry, 1));
}

bool WriteIniValues(const std::string& file, std::span<const IniEntry> entries) {
    for (const auto& entry : entries)
        if (!IsWritableIniEntry(entry.section, entry.key, entry.value)) return false;
    std::string contents;
    if (!LoadForWrite(file, contents)) return false;
    IniText text(contents);
    for (const auto& entry : entries) text.Set(entry.section, entry.key, entry.value);
    return ReplaceFileDurably(file, text.Text());
}

bool SectionExists(const std::string& file, std::string_view section) {
    return IniSnapshot(file).SectionExists(section);
}

bool ValueExists(const std::string& file, std::string_view section, std::string_view key) {
    return IniSnapshot(file).ValueExists(section, key);
}

bool EraseSection(const std::string& file, std::string_view section) {
    const std::string name(section);
    return EraseSections(file, std::span<const std::string>(&name, 1));
}

bool EraseSections(const std::string& file, std::span<const std::string> sections) {
    std::string contents;
    const FileRead state = ReadWholeFile(file, contents);
    if (state == FileRead::Missing) return true;
    if (state == FileRead::Unreadable) return false;
    IniText text(contents);
    bool erased = false;
    for (const auto& section : sections) erased = text.EraseSection(section) || erased;
    return !erased || ReplaceFileDurably(file, text.Text());
}

}  // namespace zub6
