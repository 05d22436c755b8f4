#include "control/FactoryReset.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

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

}  // namespace

WriteResult ResetToFactory(ModuleContext& ctx) {
    const SettingsPaths& paths = ctx.paths;
    constexpr unsigned kPrivate = 0600;
    SettingsChange change;
    change.ReplaceFile(paths.registers, FactoryText(factory::RegisterContents()), kPrivate);
    change.ReplaceFile(paths.config, FactoryText(ConfigKeepingLink(paths.config)), kPrivate);
    change.ReplaceFile(paths.ephemeral, FactoryText(factory::EphemeralIdentityContents()), kPrivate);
    change.ReplaceFile(paths.deterministic, FactoryText(factory::DeterministicIdentityContents()), kPrivate);
    if (auto written = change.Commit(); !written) return written;
    std::error_code error;
    std::filesystem::remove(paths.log, error);
    if (error) return WriteResult::Failed(paths.log, "cannot remove: " + error.message());
    return RefreshFromSettings(ctx);
}

}  // namespace zub6::control
