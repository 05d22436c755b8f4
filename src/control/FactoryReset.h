// The settings files back to what a fresh directory gets, for a test bench between two tests: the link
// settings and the conditions flag are kept so the module stays reachable, and everything shown is read
// again from the files.
#pragma once

#include "core/ModuleContext.h"
#include "core/WriteResult.h"

namespace zub6::control {

// The register, configuration and two identity files rewritten with their factory contents and the event
// log file with no entries, in one change; then what start-up shows of the files shown again
// (RefreshFromSettings in ui/StartUp.h). Failed: the file that could not be read or written (the files are
// as they were), or read again afterwards (the files are reset, what is shown may not be).
WriteResult ResetToFactory(ModuleContext& ctx);

}  // namespace zub6::control
