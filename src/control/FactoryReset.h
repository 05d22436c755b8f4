// The settings files back to what a fresh directory gets, for a test bench between two tests: the link
// settings and the conditions flag are kept so the module stays reachable, and everything shown is read
// again from the files.
#pragma once

#include "core/ModuleContext.h"
#include "core/WriteResult.h"

namespace zub6::control {

// The register, configuration and two identity files rewritten with their factory contents in one
// change, then the event log file removed (a fresh directory has none until the first event), then
// what start-up shows of the files shown again (RefreshFromSettings in ui/StartUp.h). Failed: the file
// that could not be written or removed; the files are as they were when the change itself failed.
WriteResult ResetToFactory(ModuleContext& ctx);

}  // namespace zub6::control
