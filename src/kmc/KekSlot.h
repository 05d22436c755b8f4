// The KEK slot (which KMC owns the agreed key-encryption key and how far its key load has got), the
// speed limit on key load requests, and the operator's sanitise and speed-limit option.
#pragma once

#include <string>
#include <string_view>

#include "core/ModuleContext.h"
#include "core/WriteResult.h"
#include "store/SettingsChange.h"

namespace zub6 {

namespace kek {
inline constexpr std::string_view kNone = "NONE";
inline constexpr std::string_view kPending = "PENDING";
inline constexpr std::string_view kLoading = "LOADING";
inline constexpr std::string_view kActive = "ACTIVE";
}  // namespace kek

struct KekSlot {
    std::string id;     // KEKSLOTID, "NULL" when absent
    std::string state;  // KEKSLOTSTATE, "NULL" when absent
};

KekSlot ReadKekSlot(const ModuleContext& ctx);
// Write the value and show it in its label (KEKSlotStatus, KEKSlotIDLabel). Failed: the label keeps
// showing what is on disk.
WriteResult SetKekSlotState(ModuleContext& ctx, std::string_view state);
// Adds slot values to a change that lands with other values (the registers of a sanitise, say); once it
// has landed, ShowKekSlot puts them in the labels.
void SetKekSlotState(SettingsChange& change, const SettingsPaths& paths, std::string_view state);
void SetKekSlotId(SettingsChange& change, const SettingsPaths& paths, std::string_view id);
// Both labels from the configuration file.
void ShowKekSlot(ModuleContext& ctx);

// True when a key load request must be refused: the last recorded request lies 60 seconds or less
// away from now (either direction). A stored time that cannot be read does not hold a request up;
// the request then records a fresh time.
bool SpeedLimitExceeded(const ModuleContext& ctx);
// Record now as the time of the last request that passed the speed limit.
WriteResult RecordRequestTime(ModuleContext& ctx);

// The operator's "Sanitise HSM" button: erase every register, empty the slot, state NONE, in one change.
// Failed: a message names the file; registers, slot, key view and labels are as they were.
WriteResult Sanitise(ModuleContext& ctx);
// The "Enforce VKLOADREQ Speed Limit" check box: persist the option as ON or OFF, then set it. Failed: a
// message names the file and the option stays as it was (its box redrawn so).
WriteResult SetEnforceSpeedLimit(ModuleContext& ctx, bool ticked);

}  // namespace zub6
