// The event log: the newest 20 events, newest first, kept in panel.logView and mirrored in the log file.
#pragma once

#include <string_view>

#include "core/ModuleContext.h"
#include "core/ReplyCodes.h"

namespace zub6 {

// Fills the log view from the log file (title row, then LOG0, LOG1, ... up to the first missing one).
// A missing log file gives the title row alone and is not created; one that cannot be read throws
// ReadFailure and leaves the view as it was.
void LoadLog(ModuleContext& ctx);

// Puts the event in row 1 with the current time, shifts the others down (at most 20 kept) and rewrites
// the log file from the view. A missing log file is created with its factory contents first; one that
// cannot be created in its folder ends the process (message, Terminate(1)). One that cannot be created
// for the moment (no descriptor or memory left) or cannot be rewritten is reported to the operator
// (message) and keeps its last entries, while the view shows the new one. Never throws for a file.
void AppendEvent(ModuleContext& ctx, EventType type, std::string_view message);

}  // namespace zub6
