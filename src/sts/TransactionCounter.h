// The transaction counter that every credit token counts down.
#pragma once

#include <cstdint>
#include <optional>

#include "core/ModuleContext.h"

namespace zub6::sts {

// [COUNTER] VALUE as a number; empty when it is absent or not a number. A file that cannot be read
// throws its ReadFailure.
std::optional<std::int64_t> ReadTransactionCounter(const ModuleContext& ctx);

// [COUNTER] VALUE one lower, or "1999999999" after 1; 61 when it is not a number. A step that cannot be
// written ends the command with "GL!ER21" and an event log entry: no token goes out uncounted.
void CountTransactionDown(ModuleContext& ctx);

}  // namespace zub6::sts
