/*
 * Collects, for a test bench, the stored state from the registers, config and current identity
 * files and from the panel's log view. Register and identity sections pass through a filter that
 * drops every key IsPrivateSetting marks. From the identity file only the four listed sections are
 * kept, in the file's own order. The config file gives the KEK slot and the counter as raw
 * strings.
 */
#include "control/ModuleState.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "control/SettingsEdit.h"
#include "store/CurrentIdentityFile.h"
#include "store/EventLog.h"
#include "store/IniFile.h"
#include "store/IniNames.h"

namespace zub6::control {
namespace {

// The sections of an identity file that hold identity strings and public records.
constexpr std::array<std::string_view, 4> kIdentitySections{ini::section::HSM_CTS, ini::section::HSM_ECDSA,
                                                            ini::section::HSM_ECDH, ini::section::KMC_ECDH};

}  // namespace

StoredState ReadStoredState(ModuleContext& ctx) {
    StoredState state;
    for (auto& section : ListSettings(ctx.paths.registers)) {
        std::erase_if(section.values, [](const auto& kv) { return IsPrivateSetting(kv.first); });
        state.registers.push_back(std::move(section));
    }
    const IniSnapshot config(ctx.paths.config);
    state.kekSlotId = config.Read(ini::section::KEKSLOT, ini::key::KEKSLOTID);
    state.kekSlotState = config.Read(ini::section::KEKSLOT, ini::key::KEKSLOTSTATE);
    state.counter = config.Read(ini::section::COUNTER, ini::key::VALUE);
    for (auto& section : ListSettings(CurrentIdentityFile(ctx))) {
        // Sections outside kIdentitySections are skipped whole, before any filtering.
        if (std::find(kIdentitySections.begin(), kIdentitySections.end(), section.name) == kIdentitySections.end())
            continue;
        std::erase_if(section.values, [](const auto& kv) { return IsPrivateSetting(kv.first); });
        state.identity.push_back(std::move(section));
    }
    // The log as the view holds it (row 0 holds the titles).
    const GridTable& log = ctx.panel.logView;
    // A row whose column 1 is empty gives no event; columns 1 to 3 give time, type and message,
    // and column 0 is not read.
    for (std::size_t row = 1; row < log.RowCount(); ++row) {
        if (log.Cell(row, 1).empty()) continue;
        state.events.push_back({log.Cell(row, 1), log.Cell(row, 2), log.Cell(row, 3)});
    }
    return state;
}

}  // namespace zub6::control
