#include "kmc/KeyCommands.h"

#include "core/Numbers.h"
#include "core/Refusal.h"
#include "kmc/KekSlot.h"
#include "kmc/KeyLoadRequest.h"
#include "kmc/KeyLoadResponse.h"
#include "kmc/KeyRecord.h"
#include "kmc/RegisterReport.h"
#include "store/CurrentIdentityFile.h"
#include "store/EventLog.h"
#include "store/IniFile.h"
#include "store/Registers.h"

namespace zub6 {
namespace {

constexpr std::size_t kRegisterNumberLength = 10;
constexpr std::size_t kDeleteNumberLength = 3;
constexpr std::size_t kRecordLength = 500;
constexpr std::size_t kSlotIdLength = 50;
constexpr std::string_view kEventType = "51";

// A failure no reply code covers: noted in the event log, answered "GL!ER21".
std::string NotDone(ModuleContext& ctx, std::string_view event) {
    AppendEvent(ctx, kEventType, event);
    return std::string(kGeneralRefusal);
}

// The slot named in the command is the module's slot (exact text; an absent slot reads "NULL").
bool SlotMatches(const ModuleContext& ctx, std::string_view slotId) { return ReadKekSlot(ctx).id == slotId; }

}  // namespace

std::string RegisterAttributesCommand(ModuleContext& ctx, const Request& request) {
    const std::string number = FieldCursor(request.text).Next(kRegisterNumberLength);
    const auto value = ParseDigits(number);
    if (!value) return "SM!GA22";  // not a register number at all
    if (*value > 999) return "SM!GA63";
    const auto report = AttributeReport(ctx, number);
    return report ? "SM!GA00" + *report : "SM!GA22";
}

std::string KekSlotListCommand(ModuleContext& ctx, const Request&) {
    const std::string id = ReadKekSlot(ctx).id;
    return id.empty() ? "SM!GL00" : "SM!GL00P" + id + "~";
}

std::string DeleteKeyCommand(ModuleContext& ctx, const Request& request) {
    std::string reply;
    switch (DeleteRegister(ctx, FieldCursor(request.text).Next(kDeleteNumberLength))) {
        case RegisterErase::Erased:
            reply = "SM!KD00";
            break;
        case RegisterErase::NotFound:
            reply = "SM!KD22";
            break;
        case RegisterErase::NotWritten:
            reply = "SM!KD99";
            break;
    }
    AppendEvent(ctx, kEventType, "Delete Key:" + reply);
    return reply;
}

std::string KeyLoadRequestCommand(ModuleContext& ctx, const Request& request) {
    if (ctx.panel.options.enforceSpeedLimit) {
        if (SpeedLimitExceeded(ctx)) return "SM!KCEEPSpeed Limit exceeded - try again in 60 seconds~";
        // Unrecorded, the time would not hold the next request up: no request goes out then.
        if (!RecordRequestTime(ctx)) return NotDone(ctx, "Key load request failed - request time not stored");
    }
    const KeyLoadRequestOutcome outcome = BuildKeyLoadRequest(ctx, FieldCursor(request.text).Next(kRecordLength));
    if (!outcome.stored) return NotDone(ctx, "Key load request failed - key load values not stored");
    if (!outcome.refusal.empty()) return "SM!KCEEP" + std::string(outcome.refusal);
    // Read after the request, which may just have named the slot.
    return "SM!KC00P" + ReadKekSlot(ctx).id + "~P" + outcome.record + "~";
}

std::string KeyLoadResponseCommand(ModuleContext& ctx, const Request& request) {
    if (const auto refusal = CheckKeyLoadResponse(ctx, FieldCursor(request.text).Next(kRecordLength)))
        return "SM!KR" + std::string(refusal->substr(2)) + "~";
    // In vending mode acceptance means the old keys are gone: the slot state and the erasure land together,
    // and keys still on disk are no success.
    SettingsChange change;
    SetKekSlotState(change, ctx.paths, kek::kPending);
    const bool vending = ctx.panel.options.moduleType == ModuleType::Vending;
    if (vending) EraseAllRegisters(change, ctx.paths);
    if (auto stored = change.Commit(); !stored) {
        return NotDone(ctx, stored.File() == ctx.paths.registers ? "Key load response failed - registers not erased"
                                                                 : "Key load response failed - slot state not stored");
    }
    if (vending) RefreshKeyView(ctx);
    ShowKekSlot(ctx);
    return "SM!KR00P" + ReadKekSlot(ctx).id + "~";
}

std::string LoadKeyCommand(ModuleContext& ctx, const Request& request) {
    FieldCursor cursor(request.text);
    const std::string slotId = cursor.Next(kSlotIdLength);
    if (!SlotMatches(ctx, slotId)) return "SM!KL27";
    const std::string state = ReadKekSlot(ctx).state;
    if (state != kek::kPending && state != kek::kLoading) return "SM!KL26";
    // The key record starts right after the "~" of the slot, with its own type letter.
    const std::string record = FieldCursor(request.text, cursor.Position() - 1).Next(kRecordLength);
    const auto opened = OpenKeyRecord(ctx, record);
    const auto* key = std::get_if<KeyForRegister>(&opened);
    // The slot moves on whatever becomes of the record; a key lands together with that move.
    SettingsChange change;
    SetKekSlotState(change, ctx.paths, kek::kLoading);
    if (key) AddLoadedKey(change, ctx.paths, key->number, key->key);
    if (auto stored = change.Commit(); !stored) {
        // A key that cannot be stored is a record that came to nothing: the slot still moves on.
        const bool keyNotStored = key && stored.File() == ctx.paths.registers;
        if (keyNotStored) static_cast<void>(SetKekSlotState(ctx, kek::kLoading));  // a failure is answered below
        return NotDone(ctx,
                       keyNotStored ? "Load key failed - key not stored" : "Load key failed - slot state not stored");
    }
    ShowKekSlot(ctx);
    if (!key) return std::get<std::string>(opened);
    RefreshKeyView(ctx);
    return KeyLoadedReply(ctx, *key, state);
}

std::string FinishKeyLoadCommand(ModuleContext& ctx, const Request& request) {
    if (!SlotMatches(ctx, FieldCursor(request.text).Next(kSlotIdLength))) return "SM!KF27";
    if (!SetKekSlotState(ctx, kek::kActive)) return NotDone(ctx, "Finish key load failed - slot state not stored");
    return "SM!KF00";
}

std::string DeleteKekSlotCommand(ModuleContext& ctx, const Request& request) {
    if (!SlotMatches(ctx, FieldCursor(request.text).Next(kSlotIdLength))) {
        AppendEvent(ctx, kEventType, "Delete KEK slot failed - slot not found");
        return "SM!KX27";
    }
    // The registers and the emptied slot land together: registers still loaded leave the slot as it is.
    SettingsChange change;
    EraseAllRegisters(change, ctx.paths);
    SetKekSlotId(change, ctx.paths, "");
    SetKekSlotState(change, ctx.paths, kek::kNone);
    if (auto stored = change.Commit(); !stored) {
        return NotDone(ctx, stored.File() == ctx.paths.registers ? "Delete KEK slot failed - registers not erased"
                                                                 : "Delete KEK slot failed - slot not stored");
    }
    RefreshKeyView(ctx);
    ShowKekSlot(ctx);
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
