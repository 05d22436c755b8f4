// The running module put together: the operator state, the context handed to every command, the ports,
// the dispatcher and the link controller. Each front (headless or window) owns one and draws its panel.
#pragma once

#include "core/Clock.h"
#include "core/ModuleContext.h"
#include "core/Panel.h"
#include "core/Random.h"
#include "link/qt/QtEventPump.h"
#include "link/qt/ModuleLink.h"
#include "link/qt/QtPortDriver.h"

namespace zub6 {

class ModuleAssembly {
public:
    // The settings paths are formed from the working directory now.
    explicit ModuleAssembly(OperatorDialogs& dialogs);
    ModuleAssembly(const ModuleAssembly&) = delete;
    ModuleAssembly& operator=(const ModuleAssembly&) = delete;

    Panel panel;
    SystemClock clock;
    SeededRandom random;
    QtEventPump pump;
    ModuleContext ctx;
    ModuleLink assembled;
    QtPortDriver& driver = assembled.driver;
    LinkController& link = assembled.link;
};

}  // namespace zub6
