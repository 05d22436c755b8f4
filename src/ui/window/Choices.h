// The check boxes and radio groups of the window and the operator state each one shows.
#pragma once

#include <array>

#include "core/Panel.h"

namespace zub6::window {

struct CheckChoice {
    const char* name;
    bool& (*value)(Panel&);
    // Stored in the settings: a click runs the module's own reaction. Otherwise the click only sets the
    // option, which each start begins again with its design value.
    bool persisted;
};

inline const std::array<CheckChoice, 8> kCheckChoices{{
    {"AcceptConditions", [](Panel& p) -> bool& { return p.conditionsAccepted; }, true},
    {"DeterministicCheckBox", [](Panel& p) -> bool& { return p.options.deterministic; }, true},
    {"EnforceSpeedLimit", [](Panel& p) -> bool& { return p.options.enforceSpeedLimit; }, true},
    {"FixRND", [](Panel& p) -> bool& { return p.options.fixRnd; }, false},
    {"KENCheckBox", [](Panel& p) -> bool& { return p.options.kenCheck; }, false},
    {"UseRTCWindow", [](Panel& p) -> bool& { return p.options.useRtcWindow; }, false},
    {"AllowInvalidTimeStamp", [](Panel& p) -> bool& { return p.options.allowInvalidTimeStamp; }, false},
    {"AllowOutOfSequence", [](Panel& p) -> bool& { return p.options.allowOutOfSequence; }, false},
}};

// Pages that never have a tab; the View menu reaches them.
inline constexpr const char* kPagesWithoutTab[] = {"KeysTab", "DebugTab"};

// Panes: multi-line read-only texts kept as lines.
inline constexpr const char* kPaneNames[] = {"Command", "Response", "VKLoadRESPLoad", "RichEdit1"};

}  // namespace zub6::window
