/*
 * Reads and writes the KEK slot's id and state in the configuration file and mirrors them into
 * panel labels. The direct write updates its label only after it lands. The SettingsChange
 * overloads only queue values, so their callers commit and then call ShowKekSlot. The speed limit
 * compares now with the stored time of the last request, which RecordRequestTime refreshes.
 * Sanitise queues the register erasure and the emptied slot in one change before redrawing
 * anything.
 */
#include "kmc/KekSlot.h"

#include <cstdlib>

#include "core/ComponentNames.h"
#include "core/SettingWrite.h"
#include "store/IniFile.h"
#include "store/IniNames.h"
#include "store/Registers.h"

namespace zub6 {
namespace {

constexpr std::string_view kSlotSection = ini::section::KEKSLOT;
constexpr std::int64_t kSpeedLimitSeconds = 60;

}  // namespace

KekSlot ReadKekSlot(const ModuleContext& ctx) {
    return KekSlot{ReadIniValue(ctx.paths.config, kSlotSection, ini::key::KEKSLOTID),
                   ReadIniValue(ctx.paths.config, kSlotSection, ini::key::KEKSLOTSTATE)};
}

WriteResult SetKekSlotState(ModuleContext& ctx, std::string_view state) {
    auto written = WriteIniValue(ctx.paths.config, kSlotSection, ini::key::KEKSLOTSTATE, state);
    if (written) ctx.panel.SetText(component::KEKSlotStatus, std::string(state));
    return written;
}

void SetKekSlotState(SettingsChange& change, const SettingsPaths& paths, std::string_view state) {
    change.Set(paths.config, kSlotSection, ini::key::KEKSLOTSTATE, state);
}

void SetKekSlotId(SettingsChange& change, const SettingsPaths& paths, std::string_view id) {
    change.Set(paths.config, kSlotSection, ini::key::KEKSLOTID, id);
}

void ShowKekSlot(ModuleContext& ctx) {
    const KekSlot slot = ReadKekSlot(ctx);
    ctx.panel.SetText(component::KEKSlotIDLabel, slot.id);
    ctx.panel.SetText(component::KEKSlotStatus, slot.state);
}

bool SpeedLimitExceeded(const ModuleContext& ctx) {
    const auto last = ParseIsoTime(ReadIniValue(ctx.paths.config, ini::section::LASTVKLOADREQ, ini::key::TIMESTAMP));
    if (!last) return false;
    const std::int64_t apart = SerialSeconds(ctx.clock.Now()) - SerialSeconds(*last);
    // The distance is absolute, so a stored time in the future also blocks. Stored 12:00:30
    // against now 12:00:00 gives 30, which is refused; 61 seconds apart passes.
    return std::llabs(apart) <= kSpeedLimitSeconds;
}

WriteResult RecordRequestTime(ModuleContext& ctx) {
    return WriteIniValue(ctx.paths.config, ini::section::LASTVKLOADREQ, ini::key::TIMESTAMP,
                         IsoTimeText(ctx.clock.Now()));
}

WriteResult Sanitise(ModuleContext& ctx) {
    SettingsChange change;
    EraseAllRegisters(change, ctx.paths);
    SetKekSlotId(change, ctx.paths, "");
    SetKekSlotState(change, ctx.paths, kek::kNone);
    auto written = change.Commit();
    if (!written) {
        ctx.dialogs.ShowMessage(NotStoredMessage(written));
        return written;
    }
    // Redrawn only after the commit, so a failed change leaves the key view and labels matching
    // the files.
    RefreshKeyView(ctx);
    ShowKekSlot(ctx);
    return written;
}

WriteResult SetEnforceSpeedLimit(ModuleContext& ctx, bool ticked) {
    auto written =
        WriteIniValue(ctx.paths.config, ini::section::SPEEDLIMIT, ini::key::ENFORCESPEEDLIMIT, ticked ? "ON" : "OFF");
    // The in-memory option follows the file only when SettingMayApply accepts the write result.
    if (SettingMayApply(ctx, written)) ctx.panel.options.enforceSpeedLimit = ticked;
    ctx.panel.Changed(component::Options);  // a box the operator ticked in vain is drawn as it stays
    return written;
}

}  // namespace zub6
