// A change to one or more files that lands as a whole: each changed file's new text is written and
// flushed beside it first (Stage), and only when every file is ready are they renamed into place
// (Commit). A failure while staging changes nothing on disk; a rename that fails is rare (the file
// itself became a folder) and may leave the files renamed before it changed.
//
// Files may be edited by hand while the module runs. Just before its rename each file is checked to be
// the one that was read (same file, size and modification time); if another writer changed it meanwhile,
// it is read again and the change applied again (a few times, then the change fails). A file that reads
// as empty is read once more after a short pause before anything is written from it: an editor that
// rewrites a file in place may be between its truncation and its write.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/WriteResult.h"
#include "store/DurableFile.h"

namespace zub6 {

struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};

class SettingsChange {
public:
    // Stores the value, creating file, section and key as needed (in the order the calls are made).
    SettingsChange& Set(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);
    SettingsChange& Set(const std::string& file, std::span<const IniEntry> entries);
    // Removes the section's header and keys, every occurrence of it. A file where no section named
    // for erasure occurs, and nothing is set, is not rewritten (nor created).
    SettingsChange& EraseSection(const std::string& file, std::string_view section);
    // Removes the key from the section (IniText::EraseKey); a file where nothing is erased or set is not
    // rewritten (nor created).
    SettingsChange& EraseKey(const std::string& file, std::string_view section, std::string_view key);
    // Replaces a whole file, not read as settings (an exported record), by the text, created with mode.
    SettingsChange& ReplaceFile(const std::string& file, std::string text, unsigned mode);

    bool Empty() const { return files_.empty(); }

    // Writes every changed file's new text beside it. Failed: which file and why; nothing is changed.
    WriteResult Stage();
    // Stages (if not done yet) and renames every staged file into place.
    WriteResult Commit();

private:
    struct Edit {
        enum class Kind { Set, EraseSection, EraseKey } kind = Kind::Set;
        std::string section, key, value;
    };
    struct FileEdits {
        std::string file;
        std::vector<Edit> edits;
        bool replace = false;
        std::string replacement;
        unsigned mode = 0600;
    };
    // A file's new text waiting for its rename, and the stamp of the file it was made from.
    struct Staged {
        const FileEdits* edits;
        StagedFile file;
        FileStamp read;
    };
    FileEdits& EditsOf(const std::string& file);
    // Stages one file's new text into `staged`; left empty when the edits change nothing.
    static WriteResult StageOne(const FileEdits& file, std::optional<Staged>& staged);
    // Renames one staged file into place, staging it afresh while another writer keeps changing it.
    WriteResult CommitOne(Staged& staged);

    std::vector<FileEdits> files_;
    std::vector<Staged> staged_;
    bool isStaged_ = false;
};

}  // namespace zub6
