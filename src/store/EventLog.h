// The event log: the newest 20 events, newest first, kept in panel.logView and mirrored in the log file.
#pragma once

#include <string_view>

#include "core/ModuleContext.h"
#include "core/ReplyCodes.h"

namespace zub6 {

// Fills the log view from the log file (title row, then LOG0, LOG1, ... up to the first missing one).
// A missing log file gives the title row alone and is not created.
void LoadLog(ModuleContext& ctx);

// Puts the event in row 1 with the current time, shifts the others down (at most 20 kept) and rewrites
// the log file from the view. A log file that cannot be created ends the process (message, Terminate(1));
// one that cannot be rewritten is reported to the operator (message) and keeps its last entries, while the
// view shows the new one.
void AppendEvent(ModuleContext& ctx, EventType type, std::string_view message);

}  // namespace zub6
