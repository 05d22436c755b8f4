// A key load agreed with a fixed test KMC, for the targets that need the module's side of a session in
// the settings files: "SM?KC" with the KMC's record, and optionally "SM?KR" with its response.
#pragma once

#include "KmcSession.h"
#include "core/ModuleContext.h"

namespace zub6::fuzz {

const kmcsim::KmcKey& TestKmc();

// The session of a request made from the KMC's record; with respond, the module has also accepted the
// response (the slot is PENDING and the registers are erased). Aborts when the module refuses.
kmcsim::Session AgreeKeyLoad(ModuleContext& ctx, bool respond);

}  // namespace zub6::fuzz
