#include "control/FactoryReset.h"

#include <algorithm>
#include <array>

#include "store/FactoryContents.h"
#include "store/IniFile.h"
#include "store/IniText.h"
#include "ui/StartUp.h"

namespace zub6::control {
namespace {

// What keeps the module reachable and usable by the POS that is talking to it. The last two are not
// among the factory contents: a file that holds them keeps them where the link stored them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kKeptConfig{{
    {"COMPORT", "COMPORT"},
    {"COMPORT", "BAUD"},
    {"SETUP", "SMTYPE"},
    {"SETUP", "TCPPORT"},
    {"CONDITIONS", "ACCEPTED"},
    {"SETUP", "LISTENADDRESS"},
    {"SETUP", "MAXCONNECTIONS"},
}};

// The bytes a file created with these entries holds.
std::string FactoryText(const std::vector<IniEntry>& entries) {
    IniText text("");
    for (const auto& e : entries) text.Set(e.section, e.key, e.value);
    return text.Text();
}

std::vector<IniEntry> ConfigKeepingLink(const std::string& config) {
    const IniSnapshot current(config);
    auto entries = factory::ConfigContents();
    for (const auto& [section, key] : kKeptConfig) {
        if (!current.ValueExists(section, key)) continue;
        const auto factoryEntry = std::find_if(
            entries.begin(), entries.end(),
            [section = section, key = key](const IniEntry& e) { return e.section == section && e.key == key; });
        if (factoryEntry != entries.end())
            factoryEntry->value = current.Read(section, key);
        else
            entries.push_back({std::string(section), std::string(key), current.Read(section, key)});
    }
    return entries;
}

// A log file without entries: the header of its first entry alone, which counts as absent (a section
// without keys). It loads as an empty view, "SM?QL" answers 45 as without a file, and the first event
// fills the section in place, so the file then holds exactly what a fresh module's first event writes.
// (An empty file would do the same, but a settings file that reads empty is read twice, a moment apart.)
constexpr std::string_view kLogWithoutEntries = "[LOG0]\n";

}  // namespace

WriteResult ResetToFactory(ModuleContext& ctx) {
    const SettingsPaths& paths = ctx.paths;
    constexpr unsigned kPrivate = 0600;
    try {
        SettingsChange change;
        change.ReplaceFile(paths.registers, FactoryText(factory::RegisterContents()), kPrivate);
        change.ReplaceFile(paths.config, FactoryText(ConfigKeepingLink(paths.config)), kPrivate);
        change.ReplaceFile(paths.ephemeral, FactoryText(factory::EphemeralIdentityContents()), kPrivate);
        change.ReplaceFile(paths.deterministic, FactoryText(factory::DeterministicIdentityContents()), kPrivate);
        // The log is emptied, not removed: a log file that is there never has to be created at the next
        // event, where a folder that cannot take a new file (full disk) would end the module.
        change.ReplaceFile(paths.log, std::string(kLogWithoutEntries), kPrivate);
        if (auto written = change.Commit(); !written) return written;
        return RefreshFromSettings(ctx);
    } catch (const ReadFailure& failure) {
        return failure.AsWriteResult();
    }
}

}  // namespace zub6::control
