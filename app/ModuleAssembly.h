// The running module put together: the operator state, the context handed to every command, the ports,
// the dispatcher and the link controller. Each front (headless or window) owns one and draws its panel.
#pragma once

#include <memory>
#include <string>

#include "control/ControlPlane.h"
#include "control/qt/ControlServer.h"
#include "core/Clock.h"
#include "core/ModuleContext.h"
#include "core/Panel.h"
#include "core/Random.h"
#include "link/qt/ModuleLink.h"
#include "link/qt/QtEventPump.h"
#include "link/qt/QtPortDriver.h"
#include "ui/HeadlessOptions.h"

namespace zub6 {

class ModuleAssembly {
public:
    // The settings paths are formed from the working directory now.
    explicit ModuleAssembly(OperatorDialogs& dialogs);
    ModuleAssembly(const ModuleAssembly&) = delete;
    ModuleAssembly& operator=(const ModuleAssembly&) = delete;

    // The control plane for test benches, when its flags ask for it: the exchange hook goes into the port
    // driver and the HTTP server listens. False with the reason when it cannot listen; nothing is hooked.
    bool StartControl(const HeadlessOptions& options, std::string& error);

    Panel panel;
    SystemClock systemClock;
    SteerableClock clock{systemClock};  // the module's clock: the control plane may move it
    SeededRandom random;
    QtEventPump pump;
    ModuleContext ctx;
    ModuleLink assembled;
    QtPortDriver& driver = assembled.driver;
    LinkController& link = assembled.link;
    std::unique_ptr<control::ControlPlane> control;
    std::unique_ptr<control::ControlServer> controlServer;
};

}  // namespace zub6
