#include "ModuleAssembly.h"

#include "ui/StartUp.h"

namespace zub6 {

ModuleAssembly::ModuleAssembly(OperatorDialogs& dialogs)
    : ctx{PathsInWorkingDirectory(), panel, clock, random, pump, dialogs},
      dispatcher(ctx, driver),
      link(ctx, driver) {
    driver.SetDispatcher(&dispatcher);
    driver.SetServerErrorHandler([this] { link.ApdWinsockPort1WsError(); });
    driver.SetSerialLostHandler([this] { link.SerialPortLost(); });
}

}  // namespace zub6
