// The transaction counter that every credit token counts down.
#pragma once

#include "core/ModuleContext.h"

namespace zub6::sts {

// [COUNTER] VALUE one lower, or "1999999999" after 1; 61 when it is not a number. A step that cannot be
// written ends the command with "GL!ER21" and an event log entry: no token goes out uncounted.
void CountTransactionDown(ModuleContext& ctx);

}  // namespace zub6::sts
