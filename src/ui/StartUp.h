// The module's start-up sequence and the reactions of the window as a whole: the conditions gate, the
// key-agreement mode switch and the identity display. Qt-free: they work on Panel and the settings,
// so the Qt window and the headless front run the same code.
#pragma once

#include <string>

#include "core/ModuleContext.h"
#include "core/WriteResult.h"
#include "link/LinkController.h"

namespace zub6 {

inline constexpr std::string_view kWindowTitle = "ZUB Ver 6.0 (STS6)";

// The five settings paths in the process's working directory.
SettingsPaths PathsInWorkingDirectory();

// RunStartUp: files, options, conditions, KEK labels, key and log views, RTC window, mode, identity
// display and the link. False when a settings file could not be created or read (its message has been
// shown, the link closed and Terminate(1) asked for).
[[nodiscard]] bool RunStartUp(ModuleContext& ctx, LinkController& link);

// What start-up shows of the settings files, read again after they changed under the running module
// (a factory reset): the speed-limit option, KEK slot labels, key and log views, RTC window, mode (with
// the title) and identity boxes; the conditions, the link and the pages stay as they are. The result is
// the mode's rewrite (its box follows the file). ReadFailure when a file cannot be read: what was read
// before it is shown, the rest stays as it was.
WriteResult RefreshFromSettings(ModuleContext& ctx);

// AcceptConditions: the operator's reaction, and the program setting the box (a change runs the
// reaction; the same state runs nothing). The choice is stored first; one that cannot be stored changes
// nothing and says so (see SettingMayApply).
WriteResult OnAcceptConditionsTicked(ModuleContext& ctx, bool ticked);
WriteResult SetAcceptConditions(ModuleContext& ctx, bool ticked);

// DeterministicCheckBox: stores the mode, then sets the title and, once started, shows the new mode's
// identity. A mode that cannot be stored changes nothing and says so; once started, the new identity file
// is read first, and one that cannot be read throws ReadFailure with nothing changed.
WriteResult OnDeterministicTicked(ModuleContext& ctx, bool ticked);
WriteResult SetDeterministic(ModuleContext& ctx, bool ticked);

// Fills the identity boxes and header labels from the current identity file (ReadFailure, with nothing
// changed, when it cannot be read).
void ShowIdentity(ModuleContext& ctx);

// "Clear Windows": empties the Command and Response panes.
void ClearPanes(ModuleContext& ctx);

}  // namespace zub6
