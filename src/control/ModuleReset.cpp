/*
 * Parses which parts a reset keeps, names them back, and performs the reset in a fixed order. The
 * settings files go first, so a failure there returns before anything else changes. Then come the
 * fault rules and metrics, then the journal, clock and unstored options unless they are kept.
 */
#include "control/ModuleReset.h"

#include "control/FactoryReset.h"

namespace zub6::control {

std::optional<ResetKeep> ParseResetKeep(std::string_view list, std::string& problem) {
    ResetKeep keep;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        // A trailing comma ends the loop with nothing left, but an empty name before or between
        // commas is refused as unknown.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (name == "clock") {
            keep.clock = true;
        } else if (name == "options") {
            keep.options = true;
        } else if (name == "journal") {
            keep.journal = true;
        } else {
            problem = "keep: unknown part \"" + std::string(name) + "\" (clock, options, journal)";
            return std::nullopt;
        }
    }
    return keep;
}

std::vector<std::string> KeptNames(const ResetKeep& keep) {
    std::vector<std::string> names;
    if (keep.clock) names.emplace_back("clock");
    if (keep.options) names.emplace_back("options");
    if (keep.journal) names.emplace_back("journal");
    return names;
}

WriteResult ResetModule(ControlPlane& plane, ModuleContext& ctx, SteerableClock& clock,
                        const OptionChoices& startOptions, const ResetKeep& keep) {
    if (auto files = ResetToFactory(ctx); !files) return files;
    plane.faults.Clear();
    plane.metrics.Clear();
    if (!keep.journal) plane.journal.Clear();
    if (!keep.clock) clock.Reset();
    if (!keep.options) {
        // Only the unstored options: the stored two came back with the files. Nothing here is written.
        OptionChoices unstored = startOptions;
        unstored.deterministic.reset();
        unstored.enforceSpeedLimit.reset();
        // A failure here returns with the files, rules, metrics, journal and clock already reset.
        if (auto applied = ApplyOptionChoices(unstored, ctx); !applied) return applied;
    }
    return WriteResult::Done();
}

}  // namespace zub6::control
