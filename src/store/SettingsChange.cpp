/*
 * Collects settings edits per file and lands them together in two phases. Stage reads each file
 * once, applies its edits in call order and writes the new text beside it. Commit renames each
 * staged file into place. Staged entries point back into files_, so no edit may be added between
 * Stage and Commit. Just before each rename, CommitOne compares the target's stamp with the one
 * read. If another writer changed the file, CommitOne stages that file again, up to kRestages
 * times.
 */
#include "store/SettingsChange.h"

#include "store/IniText.h"

namespace zub6 {
namespace {

// How often a file that another writer keeps changing is read and staged again before the change gives up.
constexpr int kRestages = 5;

}  // namespace

// Linear search by exact path text. A path spelled differently gets its own entry. The first call
// for a path creates an empty entry with mode 0600.
SettingsChange::FileEdits& SettingsChange::EditsOf(const std::string& file) {
    for (auto& f : files_)
        if (f.file == file) return f;
    files_.push_back(FileEdits{file, {}, false, {}, 0600});
    return files_.back();
}

SettingsChange& SettingsChange::Set(const std::string& file, std::string_view section, std::string_view key,
                                    std::string_view value) {
    // Edits are kept in call order and applied in that order at staging, so a Set after an
    // EraseSection of the same section creates it again.
    EditsOf(file).edits.push_back(Edit{Edit::Kind::Set, std::string(section), std::string(key), std::string(value)});
    return *this;
}

SettingsChange& SettingsChange::Set(const std::string& file, std::span<const IniEntry> entries) {
    for (const auto& e : entries) Set(file, e.section, e.key, e.value);
    return *this;
}

SettingsChange& SettingsChange::EraseSection(const std::string& file, std::string_view section) {
    EditsOf(file).edits.push_back(Edit{Edit::Kind::EraseSection, std::string(section), {}, {}});
    return *this;
}

SettingsChange& SettingsChange::EraseKey(const std::string& file, std::string_view section, std::string_view key) {
    EditsOf(file).edits.push_back(Edit{Edit::Kind::EraseKey, std::string(section), std::string(key), {}});
    return *this;
}

SettingsChange& SettingsChange::ReplaceFile(const std::string& file, std::string text, unsigned mode) {
    FileEdits& f = EditsOf(file);
    // Only the last ReplaceFile text and mode for a file count. Any Set or Erase edits recorded
    // for that file are not applied, because StageOne takes the replace branch first.
    f.replace = true;
    f.replacement = std::move(text);
    f.mode = mode;
    return *this;
}

WriteResult SettingsChange::StageOne(const FileEdits& f, std::optional<Staged>& out) {
    out.reset();
    if (f.replace) {
        StagedFile staged(f.file);
        if (auto written = staged.Write(f.replacement, f.mode); !written) return written;
        // A replaced file carries no read stamp, and CommitOne never checks one for it.
        out.emplace(Staged{&f, std::move(staged), {}});
        return WriteResult::Done();
    }
    bool sets = false;
    // Every Set is checked before the file is read, so an unstorable value fails the stage without
    // touching the file.
    for (const auto& e : f.edits) {
        if (e.kind != Edit::Kind::Set) continue;
        sets = true;
        if (!IsWritableIniEntry(e.section, e.key, e.value))
            return WriteResult::Failed(f.file, "[" + e.section + "] " + e.key +
                                                   ": a line break (or a bracket or \"=\" in a name) cannot be stored");
    }
    std::string contents;
    FileStamp read;
    const FileRead state = ReadSettledFile(f.file, contents, &read);
    if (state == FileRead::Unreadable) return WriteResult::Failed(f.file, state.reason, state.cause);
    // Returns without filling out, so nothing is staged for this file.
    if (state == FileRead::Missing && !sets) return WriteResult::Done();  // nothing there to erase

    IniText text(contents);
    // A Set always counts as a change, even when it stores the value already there. Each erase is
    // evaluated before the || so it runs even when changed is already true.
    bool changed = sets;
    for (const auto& e : f.edits) {
        switch (e.kind) {
            case Edit::Kind::Set:
                text.Set(e.section, e.key, e.value);
                break;
            case Edit::Kind::EraseSection:
                changed = text.EraseSection(e.section) || changed;
                break;
            case Edit::Kind::EraseKey:
                changed = text.EraseKey(e.section, e.key) || changed;
                break;
        }
    }
    // Nothing to erase and no Set: the file is left as it is and out stays empty.
    if (!changed) return WriteResult::Done();
    StagedFile staged(f.file);
    if (auto written = staged.Write(text.Text()); !written) return written;
    out.emplace(Staged{&f, std::move(staged), read});
    return WriteResult::Done();
}

WriteResult SettingsChange::Stage() {
    // Restaging drops an earlier stage first.
    staged_.clear();
    isStaged_ = false;
    for (const auto& f : files_) {
        std::optional<Staged> staged;
        if (auto result = StageOne(f, staged); !result) {
            staged_.clear();  // removes what was staged so far
            return result;
        }
        if (staged) staged_.push_back(std::move(*staged));
    }
    isStaged_ = true;
    return WriteResult::Done();
}

// Loop trace: attempts 0 to 4 each stage the file again after a mismatch. A mismatch still seen at
// attempt 5 fails, so at most five restages are made.
WriteResult SettingsChange::CommitOne(Staged& staged) {
    // An exported file is replaced whatever it holds; a settings file only if it is still the one read.
    for (int attempt = 0; !staged.edits->replace && StampOf(staged.file.Target()) != staged.read; ++attempt) {
        if (attempt == kRestages)
            return WriteResult::Failed(staged.file.Path(), "another writer kept changing it while it was rewritten");
        staged.file.Discard();
        std::optional<Staged> again;
        if (auto result = StageOne(*staged.edits, again); !result) return result;
        // The already discarded staged text is not renamed.
        if (!again) return WriteResult::Done();  // read afresh, the file already holds the change
        staged.file = std::move(again->file);
        staged.read = again->read;
    }
    return staged.file.Commit();
}

WriteResult SettingsChange::Commit() {
    if (!isStaged_) {
        if (auto staged = Stage(); !staged) return staged;
    }
    // Cleared before the renames, so a later Commit stages afresh even if this one fails part way.
    isStaged_ = false;
    for (auto& staged : staged_) {
        // A failure stops at this file. Files renamed before it stay changed.
        if (auto committed = CommitOne(staged); !committed) {
            staged_.clear();
            return committed;
        }
    }
    staged_.clear();
    return WriteResult::Done();
}

}  // namespace zub6
