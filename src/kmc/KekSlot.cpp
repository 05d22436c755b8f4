#include "kmc/KekSlot.h"

#include <cstdlib>

#include "store/IniFile.h"
#include "store/Registers.h"

namespace zub6 {
namespace {

constexpr std::string_view kSlotSection = "KEKSLOT";
constexpr std::int64_t kSpeedLimitSeconds = 60;

}  // namespace

KekSlot ReadKekSlot(const ModuleContext& ctx) {
    return KekSlot{ReadIniValue(ctx.paths.config, kSlotSection, "KEKSLOTID"),
                   ReadIniValue(ctx.paths.config, kSlotSection, "KEKSLOTSTATE")};
}

bool SetKekSlotState(ModuleContext& ctx, std::string_view state) {
    if (!WriteIniValue(ctx.paths.config, kSlotSection, "KEKSLOTSTATE", state)) return false;
    ctx.panel.SetText("KEKSlotStatus", std::string(state));
    return true;
}

void SetKekSlotId(ModuleContext& ctx, std::string_view id) {
    WriteIniValue(ctx.paths.config, kSlotSection, "KEKSLOTID", id);
    ctx.panel.SetText("KEKSlotIDLabel", std::string(id));
}

bool SpeedLimitExceeded(const ModuleContext& ctx) {
    const auto last = ParseIsoTime(ReadIniValue(ctx.paths.config, "LASTVKLOADREQ", "TIMESTAMP"));
    if (!last) return false;
    const std::int64_t apart = SerialSeconds(ctx.clock.Now()) - SerialSeconds(*last);
    return std::llabs(apart) <= kSpeedLimitSeconds;
}

void RecordRequestTime(ModuleContext& ctx) {
    WriteIniValue(ctx.paths.config, "LASTVKLOADREQ", "TIMESTAMP", IsoTimeText(ctx.clock.Now()));
}

void Sanitise(ModuleContext& ctx) {
    EraseAllRegisters(ctx);
    SetKekSlotId(ctx, "");
    SetKekSlotState(ctx, kek::kNone);
}

void SetEnforceSpeedLimit(ModuleContext& ctx, bool ticked) {
    ctx.panel.options.enforceSpeedLimit = ticked;
    ctx.panel.Changed("Options");
    WriteIniValue(ctx.paths.config, "SPEEDLIMIT", "ENFORCESPEEDLIMIT", ticked ? "ON" : "OFF");
}

}  // namespace zub6
