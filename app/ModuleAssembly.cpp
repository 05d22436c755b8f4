#include "ModuleAssembly.h"

#include "control/qt/RulesFile.h"
#include "ui/OptionChoices.h"
#include "ui/StartUp.h"

namespace zub6 {

ModuleAssembly::ModuleAssembly(OperatorDialogs& dialogs)
    : ctx{PathsInWorkingDirectory(), panel, clock, random, pump, dialogs}, assembled(ctx) {}

bool ModuleAssembly::StartControl(const HeadlessOptions& options, std::string& error) {
    if (!options.controlPort) return true;
    auto plane = std::make_unique<control::ControlPlane>(options.journalSize);
    // Before the link opens, so that the first exchange meets them.
    if (options.controlRules) {
        if (const std::string problem = control::LoadRulesFile(*options.controlRules, plane->faults);
            !problem.empty()) {
            error = "--control-rules " + *options.controlRules + ": " + problem;
            return false;
        }
    }
    control::HttpLimits limits;
    limits.idleSeconds = options.controlIdleSeconds;
    // The unstored options as this start's flags set them on the design values the panel begins with.
    auto server = std::make_unique<control::ControlServer>(*plane, ctx, link, driver, clock,
                                                           UnstoredAtStart(panel.options, options.choices), limits);
    if (!server->Start(options.controlAddress, *options.controlPort, options.controlToken, error)) return false;
    control = std::move(plane);
    controlServer = std::move(server);
    driver.SetExchangeHook(control.get());
    return true;
}

}  // namespace zub6
