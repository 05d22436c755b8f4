// The module's link put together: the machine's ports, the dispatcher that serves their packets and the
// link controller that opens them, wired to each other. The executable and the tests that run the module
// in process use this one assembly, so they run the module's link exactly as it is shipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/ModuleContext.h"
#include "link/Dispatcher.h"
#include "link/LinkController.h"
#include "link/qt/QtPortDriver.h"

namespace zub6 {

class ModuleLink {
public:
    // Notices of the ports (refused connections and the like) go to standard error.
    explicit ModuleLink(ModuleContext& ctx);
    ModuleLink(const ModuleLink&) = delete;
    ModuleLink& operator=(const ModuleLink&) = delete;

    QtPortDriver driver;
    Dispatcher dispatcher;
    LinkController link;
};

}  // namespace zub6
