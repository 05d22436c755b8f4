/*
 * Wires the driver to the dispatcher and link controller, and sends driver notices to standard
 * error.
 */
#include "link/qt/ModuleLink.h"

#include <iostream>

namespace zub6 {

// driver is declared first, so it exists before dispatcher and link receive it.
ModuleLink::ModuleLink(ModuleContext& ctx) : dispatcher(ctx, driver), link(ctx, driver) {
    driver.SetDispatcher(&dispatcher);
    driver.SetServerErrorHandler([this] { link.ListenAgainAfterServerError(); });
    driver.SetSerialLostHandler([this] { link.SerialPortLost(); });
    driver.SetNoticeHandler([](const std::string& line) { std::cerr << line << std::endl; });
}

}  // namespace zub6
