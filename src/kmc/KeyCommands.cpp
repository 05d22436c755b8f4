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
constexpr std::string_view kSpeedLimitReply = "SM!KCEEPSpeed Limit exceeded - try again in 60 seconds~";

// The slot named in the command is the module's slot (exact text; an absent slot reads "NULL").
bool SlotMatches(const ModuleContext& ctx, std::string_view slotId) { return ReadKekSlot(ctx).id == slotId; }

ReplyCode DeletionCode(RegisterErase erase) {
    switch (erase) {
        case RegisterErase::Erased:
            return ReplyCode::Done;
        case RegisterErase::NotFound:
            return ReplyCode::RegisterNotPresent;
        case RegisterErase::NotWritten:
            break;
    }
    return ReplyCode::DeletionNotStored;
}

}  // namespace

std::string RegisterAttributesCommand(ModuleContext& ctx, const Request& request) {
    const std::string number = FieldCursor(request.text).Next(kRegisterNumberLength);
    const auto value = ParseDigits(number);
    if (!value) Refuse(ReplyCode::RegisterNotPresent);  // not a register number at all
    if (*value > 999) Refuse(ReplyCode::RegisterNumberTooHigh);
    const auto report = AttributeReport(ctx, number);
    if (!report) Refuse(ReplyCode::RegisterNotPresent);
    return "SM!GA00" + *report;
}

std::string KekSlotListCommand(ModuleContext& ctx, const Request&) {
    const std::string id = ReadKekSlot(ctx).id;
    return id.empty() ? "SM!GL00" : "SM!GL00P" + id + "~";
}

std::string DeleteKeyCommand(ModuleContext& ctx, const Request& request) {
    const ReplyCode code = DeletionCode(DeleteRegister(ctx, FieldCursor(request.text).Next(kDeleteNumberLength)));
    std::string reply = CodeReply("SM!KD", code);
    // Every deletion is noted with its reply, done or not.
    AppendEvent(ctx, EventType::Command, "Delete Key:" + reply);
    if (code != ReplyCode::Done) Refuse(code);
    return reply;
}

std::string KeyLoadRequestCommand(ModuleContext& ctx, const Request& request) {
    if (ctx.panel.options.enforceSpeedLimit) {
        if (SpeedLimitExceeded(ctx)) throw Refusal::WithReply(kSpeedLimitReply);
        // Unrecorded, the time would not hold the next request up: no request goes out then.
        if (!RecordRequestTime(ctx)) throw Refusal::NotStored("Key load request failed - request time not stored");
    }
    const std::string record = BuildKeyLoadRequest(ctx, FieldCursor(request.text).Next(kRecordLength));
    // Read after the request, which may just have named the slot.
    return "SM!KC00P" + ReadKekSlot(ctx).id + "~P" + record + "~";
}

std::string KeyLoadResponseCommand(ModuleContext& ctx, const Request& request) {
    CheckKeyLoadResponse(ctx, FieldCursor(request.text).Next(kRecordLength));
    // In vending mode acceptance means the old keys are gone: the slot state and the erasure land together,
    // and keys still on disk are no success.
    SettingsChange change;
    SetKekSlotState(change, ctx.paths, kek::kPending);
    const bool vending = ctx.panel.options.moduleType == ModuleType::Vending;
    if (vending) EraseAllRegisters(change, ctx.paths);
    if (auto stored = change.Commit(); !stored) {
        throw Refusal::NotStored(stored.File() == ctx.paths.registers
                                     ? "Key load response failed - registers not erased"
                                     : "Key load response failed - slot state not stored");
    }
    if (vending) RefreshKeyView(ctx);
    ShowKekSlot(ctx);
    return "SM!KR00P" + ReadKekSlot(ctx).id + "~";
}

std::string LoadKeyCommand(ModuleContext& ctx, const Request& request) {
    FieldCursor cursor(request.text);
    const std::string slotId = cursor.Next(kSlotIdLength);
    if (!SlotMatches(ctx, slotId)) Refuse(ReplyCode::SlotMismatch);
    const std::string state = ReadKekSlot(ctx).state;
    if (state != kek::kPending && state != kek::kLoading) Refuse(ReplyCode::SlotNotLoading);
    // The key record starts right after the "~" of the slot, with its own type letter.
    return LoadKeyRecord(ctx, FieldCursor(request.text, cursor.Position() - 1).Next(kRecordLength), state);
}

std::string FinishKeyLoadCommand(ModuleContext& ctx, const Request& request) {
    if (!SlotMatches(ctx, FieldCursor(request.text).Next(kSlotIdLength))) Refuse(ReplyCode::SlotMismatch);
    if (!SetKekSlotState(ctx, kek::kActive)) throw Refusal::NotStored("Finish key load failed - slot state not stored");
    return "SM!KF00";
}

std::string DeleteKekSlotCommand(ModuleContext& ctx, const Request& request) {
    if (!SlotMatches(ctx, FieldCursor(request.text).Next(kSlotIdLength)))
        throw Refusal(ReplyCode::SlotMismatch, "Delete KEK slot failed - slot not found");
    // The registers and the emptied slot land together: registers still loaded leave the slot as it is.
    SettingsChange change;
    EraseAllRegisters(change, ctx.paths);
    SetKekSlotId(change, ctx.paths, "");
    SetKekSlotState(change, ctx.paths, kek::kNone);
    if (auto stored = change.Commit(); !stored) {
        throw Refusal::NotStored(stored.File() == ctx.paths.registers ? "Delete KEK slot failed - registers not erased"
                                                                      : "Delete KEK slot failed - slot not stored");
    }
    RefreshKeyView(ctx);
    ShowKekSlot(ctx);
    AppendEvent(ctx, EventType::Command, "Delete KEK slot performed");
    return "SM!KX00";
}

std::string QueryKekSlotCommand(ModuleContext& ctx, const Request& request) {
    const std::string slotId = FieldCursor(request.text).Next(kSlotIdLength);
    if (!SlotMatches(ctx, slotId)) Refuse(ReplyCode::SlotMismatch);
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
