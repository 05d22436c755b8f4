// The module's options as an operator sets them on the ZUB page, each one given or left as it is: what the
// command-line flags and the control plane's PUT /options both hand to the module.
#pragma once

#include <optional>

#include "core/ModuleContext.h"
#include "core/WriteResult.h"

namespace zub6 {

struct OptionChoices {
    std::optional<bool> deterministic;      // DeterministicCheckBox (stores KAS MODE)
    std::optional<bool> enforceSpeedLimit;  // EnforceSpeedLimit (stored)
    std::optional<ModuleType> moduleType;   // the rest are not stored: each start begins with
    std::optional<bool> fixRnd;             // the window's design values
    std::optional<bool> useRtcWindow;
    std::optional<bool> kenCheck;
    std::optional<bool> allowOutOfSequence;
    std::optional<bool> allowInvalidTimeStamp;
};

// Applies the given choices in the window's order: the mode, the speed limit, then the rest. Each stored
// setting is stored before it applies; the first that cannot be stored stops here and is returned.
WriteResult ApplyOptionChoices(const OptionChoices& choices, ModuleContext& ctx);

// The options that are not stored as a start sets them: each given flag's value, else the design value
// in `design` (what every start begins with). All six are given; the stored two are left out. A test
// bench's reset returns the options to these.
OptionChoices UnstoredAtStart(const Options& design, const OptionChoices& flags);

}  // namespace zub6
