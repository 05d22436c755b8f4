// The rule for an operator's setting (a check box, a port, the protocol, a start-up flag): it is stored
// first and takes effect only once stored. One that cannot be stored is reported to the operator with the
// file's problem and changes nothing. During start-up the settings come from the files themselves, so
// there a failed rewrite is reported and the setting still applies.
#pragma once

#include "core/ModuleContext.h"
#include "core/WriteResult.h"

namespace zub6 {

// True when the setting may take effect; otherwise the message has been shown.
bool SettingMayApply(ModuleContext& ctx, const WriteResult& stored);

}  // namespace zub6
