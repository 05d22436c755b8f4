// Which identity file an operation uses.
#pragma once

#include <string>

#include "core/ModuleContext.h"

namespace zub6 {

// The deterministic identity file while DeterministicCheckBox is ticked, else the ephemeral one,
// decided at the moment of each call.
const std::string& CurrentIdentityFile(const ModuleContext& ctx);

}  // namespace zub6
