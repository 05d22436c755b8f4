#include "store/SettingsChange.h"

#include "store/IniText.h"

namespace zub6 {

SettingsChange::FileEdits& SettingsChange::EditsOf(const std::string& file) {
    for (auto& f : files_)
        if (f.file == file) return f;
    files_.push_back(FileEdits{file, {}, false, {}, 0600});
    return files_.back();
}

SettingsChange& SettingsChange::Set(const std::string& file, std::string_view section, std::string_view key,
                                    std::string_view value) {
    EditsOf(file).edits.push_back(Edit{false, std::string(section), std::string(key), std::string(value)});
    return *this;
}

SettingsChange& SettingsChange::Set(const std::string& file, std::span<const IniEntry> entries) {
    for (const auto& e : entries) Set(file, e.section, e.key, e.value);
    return *this;
}

SettingsChange& SettingsChange::EraseSection(const std::string& file, std::string_view section) {
    EditsOf(file).edits.push_back(Edit{true, std::string(section), {}, {}});
    return *this;
}

SettingsChange& SettingsChange::ReplaceFile(const std::string& file, std::string text, unsigned mode) {
    FileEdits& f = EditsOf(file);
    f.replace = true;
    f.replacement = std::move(text);
    f.mode = mode;
    return *this;
}

WriteResult SettingsChange::StageOne(const FileEdits& f) {
    if (f.replace) {
        StagedFile staged(f.file);
        if (auto written = staged.Write(f.replacement, f.mode); !written) return written;
        staged_.push_back(std::move(staged));
        return WriteResult::Done();
    }
    bool sets = false;
    for (const auto& e : f.edits) {
        if (e.erase) continue;
        sets = true;
        if (!IsWritableIniEntry(e.section, e.key, e.value))
            return WriteResult::Failed(f.file, "[" + e.section + "] " + e.key +
                                                   ": a line break (or a bracket or \"=\" in a name) cannot be stored");
    }
    std::string contents;
    const FileRead read = ReadWholeFile(f.file, contents);
    if (read == FileRead::Unreadable) return WriteResult::Failed(f.file, "cannot be read, so it cannot be rewritten");
    if (read == FileRead::Missing && !sets) return WriteResult::Done();  // nothing there to erase

    IniText text(contents);
    bool changed = sets;
    for (const auto& e : f.edits) {
        if (e.erase)
            changed = text.EraseSection(e.section) || changed;
        else
            text.Set(e.section, e.key, e.value);
    }
    if (!changed) return WriteResult::Done();
    StagedFile staged(f.file);
    if (auto written = staged.Write(text.Text()); !written) return written;
    staged_.push_back(std::move(staged));
    return WriteResult::Done();
}

WriteResult SettingsChange::Stage() {
    staged_.clear();
    isStaged_ = false;
    for (const auto& f : files_) {
        if (auto staged = StageOne(f); !staged) {
            staged_.clear();  // removes what was staged so far
            return staged;
        }
    }
    isStaged_ = true;
    return WriteResult::Done();
}

WriteResult SettingsChange::Commit() {
    if (!isStaged_) {
        if (auto staged = Stage(); !staged) return staged;
    }
    isStaged_ = false;
    for (auto& file : staged_) {
        if (auto committed = file.Commit(); !committed) {
            staged_.clear();
            return committed;
        }
    }
    staged_.clear();
    return WriteResult::Done();
}

}  // namespace zub6
