// The settings files as a test bench reads and edits them while the module runs: a list of changes to
// any of the five files, checked first and then applied through the module's own writer as one change
// (all or nothing), with what the module shows and keeps of the files read again; and a file's entries
// with the private values left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/SettingsListing.h"
#include "core/ModuleContext.h"
#include "core/WriteResult.h"

namespace zub6::control {

// The most changes one edit takes.
inline constexpr std::size_t kMaxSettingEdits = 1000;

// The five files' names as they are on disk, in the order the listing of them names them.
const std::vector<std::string_view>& SettingsFileNames();
// The path of the file of that name (exactly as on disk); empty for any other name.
std::optional<std::string> SettingsFilePath(const SettingsPaths& paths, std::string_view name);

struct SettingEdit {
    std::string file;  // one of SettingsFileNames()
    std::string section, key;
    std::optional<std::string> value;  // bytes (Latin-1); empty: the key is removed
};

// Why the change cannot be stored as one "key=value" line under a "[section]" header that reads back as
// the same names and value, naming the field ("key: must not contain '='"); empty when it can.
std::optional<std::string> SettingEditProblem(const SettingEdit& edit);

// The changes (each checked with SettingEditProblem) in one change to the files, in the order given, then
// what start-up shows of them read again (RefreshFromSettings) and the conditions flag as the file has
// it. Failed: the file that could not be read or written, with every file as it was; or a file that
// could not be read back afterwards (the change is stored, what is shown may not be).
WriteResult ApplySettingEdits(ModuleContext& ctx, const std::vector<SettingEdit>& edits);

// Whether a key holds a private value, which no listing shows: a vending key, a ROM key, a private
// scalar, a signing nonce or a key-load session key.
bool IsPrivateSetting(std::string_view key);

// Every section and key of the file with the private values left out (ReadFailure when unreadable).
std::vector<ListedSection> PublicSettings(const std::string& file);

}  // namespace zub6::control
