/*
 * Hands a partial set of option choices to the module, and works out the unstored options a start
 * begins with. The two stored choices go through their setters, which write the settings and can
 * fail; a failure returns before anything later is touched. The six unstored choices are assigned
 * straight into the panel's options, followed by one Changed notice.
 */
#include "ui/OptionChoices.h"

#include "core/ComponentNames.h"
#include "kmc/KekSlot.h"
#include "ui/StartUp.h"

namespace zub6 {

WriteResult ApplyOptionChoices(const OptionChoices& choices, ModuleContext& ctx) {
    // The mode goes first, so if it fails to store (or throws ReadFailure) the speed limit and the
    // unstored options stay as they were.
    if (choices.deterministic) {
        if (auto r = SetDeterministic(ctx, *choices.deterministic); !r) return r;
    }
    if (choices.enforceSpeedLimit) {
        if (auto r = SetEnforceSpeedLimit(ctx, *choices.enforceSpeedLimit); !r) return r;
    }
    Options& options = ctx.panel.options;
    if (choices.moduleType) options.moduleType = *choices.moduleType;
    if (choices.fixRnd) options.fixRnd = *choices.fixRnd;
    if (choices.useRtcWindow) options.useRtcWindow = *choices.useRtcWindow;
    if (choices.kenCheck) options.kenCheck = *choices.kenCheck;
    if (choices.allowOutOfSequence) options.allowOutOfSequence = *choices.allowOutOfSequence;
    if (choices.allowInvalidTimeStamp) options.allowInvalidTimeStamp = *choices.allowInvalidTimeStamp;
    // This notice is sent even when no unstored choice was given.
    ctx.panel.Changed(component::Options);
    return WriteResult::Done();
}

// For example, with no fixRnd flag and a design fixRnd of true, start.fixRnd is true;
// deterministic and enforceSpeedLimit stay empty.
OptionChoices UnstoredAtStart(const Options& design, const OptionChoices& flags) {
    OptionChoices start;
    start.moduleType = flags.moduleType.value_or(design.moduleType);
    start.fixRnd = flags.fixRnd.value_or(design.fixRnd);
    start.useRtcWindow = flags.useRtcWindow.value_or(design.useRtcWindow);
    start.kenCheck = flags.kenCheck.value_or(design.kenCheck);
    start.allowOutOfSequence = flags.allowOutOfSequence.value_or(design.allowOutOfSequence);
    start.allowInvalidTimeStamp = flags.allowInvalidTimeStamp.value_or(design.allowInvalidTimeStamp);
    return start;
}

}  // namespace zub6
