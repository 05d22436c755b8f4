// The key-management commands of the host protocol: register attributes, list and delete, and the key
// load with a KMC (request, response, key records, finish), delete and query of the KEK slot. Each
// returns its reply or throws a Refusal, which the dispatcher answers.
// A deletion or key that cannot be written to the register file is never answered as done: "SM?KD"
// answers "SM!KD99", "SM?KL" and "SM?KX" answer "GL!ER21"; each is noted in the event log.
#pragma once

#include "core/Handler.h"

namespace zub6 {

std::string RegisterAttributesCommand(ModuleContext& ctx, const Request& request);  // SM?GA
std::string KekSlotListCommand(ModuleContext& ctx, const Request& request);         // SM?GL
std::string DeleteKeyCommand(ModuleContext& ctx, const Request& request);           // SM?KD
std::string KeyLoadRequestCommand(ModuleContext& ctx, const Request& request);      // SM?KC
std::string KeyLoadResponseCommand(ModuleContext& ctx, const Request& request);     // SM?KR
std::string LoadKeyCommand(ModuleContext& ctx, const Request& request);             // SM?KL
std::string FinishKeyLoadCommand(ModuleContext& ctx, const Request& request);       // SM?KF
std::string DeleteKekSlotCommand(ModuleContext& ctx, const Request& request);       // SM?KX
std::string QueryKekSlotCommand(ModuleContext& ctx, const Request& request);        // SM?KQ

}  // namespace zub6
