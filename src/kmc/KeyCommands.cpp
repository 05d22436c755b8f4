#include "kmc/KeyCommands.h"

#include "core/Numbers.h"
#include "kmc/KekSlot.h"
#include "kmc/KeyLoadRequest.h"
#include "kmc/KeyLoadResponse.h"
#include "kmc/KeyRecord.h"
#include "store/EventLog.h"
#include "store/IniFile.h"
#include "store/Registers.h"
#include "store/Settings.h"

namespace zub6 {
namespace {

constexpr std::size_t kRegisterNumberLength = 10;
constexpr std::size_t kDeleteNumberLength = 3;
constexpr std::size_t kRecordLength = 500;
constexpr std::size_t kSlotIdLength = 50;
constexpr std::string_view kEventType = "51";

bool IsError(std::string_view result) { return result.substr(0, 2) == "EE"; }

// The slot named in the command is the module's slot (exact text; an absent slot reads "NULL").
bool SlotMatches(const ModuleContext& ctx, std::string_view slotId) { return ReadKekSlot(ctx).id == slotId; }

}  // namespace

std::string RegisterAttributesCommand(ModuleContext& ctx, const Request& request) {
    const std::string number = FieldCursor(request.text).Next(kRegisterNumberLength);
    const auto value = ParseDecimal(number);
    if (!value) return "SM!GA22";  // not a register number at all
    if (*value > 999) return "SM!GA63";
    const std::string report = AttributeReport(ctx, number);
    return report == "22" ? "SM!GA22" : "SM!GA00" + report;
}

std::string KekSlotListCommand(ModuleContext& ctx, const Request&) {
    const std::string id = ReadKekSlot(ctx).id;
    return id.empty() ? "SM!GL00" : "SM!GL00P" + id + "~";
}

std::string DeleteKeyCommand(ModuleContext& ctx, const Request& request) {
    const std::string reply = DeleteRegister(ctx, FieldCursor(request.text).Next(kDeleteNumberLength));
    AppendEvent(ctx, kEventType, "Delete Key:" + reply);
    return reply;
}

std::string KeyLoadRequestCommand(ModuleContext& ctx, const Request& request) {
    if (ctx.panel.options.enforceSpeedLimit) {
        if (SpeedLimitExceeded(ctx)) return "SM!KCEEPSpeed Limit exceeded - try again in 60 seconds~";
        RecordRequestTime(ctx);
    }
    const std::string result = BuildKeyLoadRequest(ctx, FieldCursor(request.text).Next(kRecordLength));
    if (IsError(result)) return "SM!KCEEP" + result;
    // Read after the request, which may just have named the slot.
    return "SM!KC00P" + ReadKekSlot(ctx).id + "~P" + result + "~";
}

std::string KeyLoadResponseCommand(ModuleContext& ctx, const Request& request) {
    const std::string result = CheckKeyLoadResponse(ctx, FieldCursor(request.text).Next(kRecordLength));
    if (IsError(result)) return "SM!KR" + result.substr(2) + "~";
    SetKekSlotState(ctx, kek::kPending);
    const std::string reply = "SM!KR00P" + ReadKekSlot(ctx).id + "~";
    // In vending mode acceptance means the old keys are gone: keys still on disk are no success.
    if (ctx.panel.options.moduleType == ModuleType::Vending && !EraseAllRegisters(ctx)) {
        AppendEvent(ctx, kEventType, "Key load response failed - registers not erased");
        return "GL!ER21";
    }
    return reply;
}

std::string LoadKeyCommand(ModuleContext& ctx, const Request& request) {
    FieldCursor cursor(request.text);
    const std::string slotId = cursor.Next(kSlotIdLength);
    if (!SlotMatches(ctx, slotId)) return "SM!KL27";
    const std::string state = ReadKekSlot(ctx).state;
    if (state != kek::kPending && state != kek::kLoading) return "SM!KL26";
    // The key record starts right after the "~" of the slot, with its own type letter.
    const std::string record = FieldCursor(request.text, cursor.Position() - 1).Next(kRecordLength);
    const std::string reply = LoadKeyRecord(ctx, record);
    SetKekSlotState(ctx, kek::kLoading);
    return reply;
}

std::string FinishKeyLoadCommand(ModuleContext& ctx, const Request& request) {
    if (!SlotMatches(ctx, FieldCursor(request.text).Next(kSlotIdLength))) return "SM!KF27";
    if (!SetKekSlotState(ctx, kek::kActive)) {
        AppendEvent(ctx, kEventType, "Finish key load failed - slot state not stored");
        return "GL!ER21";
    }
    return "SM!KF00";
}

std::string DeleteKekSlotCommand(ModuleContext& ctx, const Request& request) {
    if (!SlotMatches(ctx, FieldCursor(request.text).Next(kSlotIdLength))) {
        AppendEvent(ctx, kEventType, "Delete KEK slot failed - slot not found");
        return "SM!KX27";
    }
    // Registers that could not be erased are still loaded: the slot stays as it is and no success goes out.
    if (!EraseAllRegisters(ctx)) {
        AppendEvent(ctx, kEventType, "Delete KEK slot failed - registers not erased");
        return "GL!ER21";
    }
    SetKekSlotId(ctx, "");
    SetKekSlotState(ctx, kek::kNone);
    AppendEvent(ctx, kEventType, "Delete KEK slot performed");
    return "SM!KX00";
}

std::string QueryKekSlotCommand(ModuleContext& ctx, const Request& request) {
    const std::string slotId = FieldCursor(request.text).Next(kSlotIdLength);
    if (!SlotMatches(ctx, slotId)) return "SM!KQ27";
    const std::string state = ReadKekSlot(ctx).state;
    const std::string& file = CurrentIdentityFile(ctx);
    auto read = [&](std::string_view key) {
        std::string value = ReadIniValue(file, "VKLOADREQ_KEYS", key);
        return value == kIniAbsent ? std::string() : value;
    };
    const std::string tvp = read("VKLOADREQ_TVP_KMC");
    const std::string fingerprint = read("VKLOADREQ_FingerprintKMC");
    const std::string pair = "~P" + tvp + "~H" + fingerprint;
    return "SM!KQ00P" + state + "~P" + slotId + pair + pair + "~" + RegisterList(ctx);
}

}  // namespace zub6
