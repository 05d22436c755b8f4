// The KEK slot (which KMC owns the agreed key-encryption key and how far its key load has got), the
// speed limit on key load requests, and the operator's sanitise and speed-limit option.
#pragma once

#include <string>
#include <string_view>

#include "core/ModuleContext.h"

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
// Write the value and show it in its label (KEKSlotStatus, KEKSlotIDLabel); a failed write is ignored.
// False when the state could not be written; the label then keeps showing what is on disk.
bool SetKekSlotState(ModuleContext& ctx, std::string_view state);
void SetKekSlotId(ModuleContext& ctx, std::string_view id);

// True when a key load request must be refused: the last recorded request lies 60 seconds or less
// away from now (either direction). A stored time that cannot be read does not hold a request up;
// the request then records a fresh time.
bool SpeedLimitExceeded(const ModuleContext& ctx);
// Record now as the time of the last request that passed the speed limit.
void RecordRequestTime(ModuleContext& ctx);

// The operator's "Sanitise HSM" button: erase every register, empty the slot, state NONE.
void Sanitise(ModuleContext& ctx);
// The "Enforce VKLOADREQ Speed Limit" check box: set the option and persist it as ON or OFF.
void SetEnforceSpeedLimit(ModuleContext& ctx, bool ticked);

}  // namespace zub6
