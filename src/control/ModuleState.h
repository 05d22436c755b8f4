// What a test bench may read of the module's stored state: the registers' attributes, the KEK slot, the
// counter, the identity of the current mode and the event log. Secrets stay out: no vending key, no
// private scalar, no signing nonce, no key-load session keys.
#pragma once

#include <string>
#include <vector>

#include "control/SettingsListing.h"
#include "core/ModuleContext.h"

namespace zub6::control {

struct LoggedEvent {
    std::string time, type, message;
};

struct StoredState {
    std::vector<ListedSection> registers;  // every register section, its vending key left out
    std::string kekSlotId, kekSlotState;
    std::string counter;                  // as stored
    std::vector<ListedSection> identity;  // strings and records of the current mode's identity file
    std::vector<LoggedEvent> events;      // newest first
};

StoredState ReadStoredState(ModuleContext& ctx);

}  // namespace zub6::control
