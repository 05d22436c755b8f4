// One reset of everything a test can see, for a test bench between two tests: the settings files (as a
// fresh directory has them, the link settings and conditions kept), the journal, the fault rules, the
// metrics counters, the clock and the options that are not stored (back to the start flags' values).
// The clock, the options and the journal may be kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/ControlPlane.h"
#include "core/Clock.h"
#include "core/ModuleContext.h"
#include "core/WriteResult.h"
#include "ui/OptionChoices.h"

namespace zub6::control {

// The parts a reset may leave as they are.
struct ResetKeep {
    bool clock = false;
    bool options = false;
    bool journal = false;
};

// A comma-separated list of the part names ("clock,options,journal", in any order, a name more than once
// counting once; empty: none). Empty with the problem when a name is none of them.
std::optional<ResetKeep> ParseResetKeep(std::string_view list, std::string& problem);
// The kept parts' names, in the order clock, options, journal.
std::vector<std::string> KeptNames(const ResetKeep& keep);

// The files first (ResetToFactory): when they cannot be reset, the result says which file and nothing
// else is reset. Then the rules (and their seed), the metrics counters and, unless kept, the journal, the
// clock (the machine's, running) and the unstored options (to startOptions, as UnstoredAtStart gives them).
WriteResult ResetModule(ControlPlane& plane, ModuleContext& ctx, SteerableClock& clock,
                        const OptionChoices& startOptions, const ResetKeep& keep);

}  // namespace zub6::control
