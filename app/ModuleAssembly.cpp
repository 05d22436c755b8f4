#include "ModuleAssembly.h"

#include <iostream>

#include "ui/StartUp.h"

namespace zub6 {

ModuleAssembly::ModuleAssembly(OperatorDialogs& dialogs)
    : ctx{PathsInWorkingDirectory(), panel, clock, random, pump, dialogs},
      dispatcher(ctx, driver),
      link(ctx, driver) {
    driver.SetDispatcher(&dispatcher);
    driver.SetServerErrorHandler([this] { link.ListenAgainAfterServerError(); });
    driver.SetSerialLostHandler([this] { link.SerialPortLost(); });
    driver.SetNoticeHandler([](const std::string& line) { std::cerr << line << std::endl; });
}

}  // namespace zub6
