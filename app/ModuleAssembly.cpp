#include "ModuleAssembly.h"

#include "ui/StartUp.h"

namespace zub6 {

ModuleAssembly::ModuleAssembly(OperatorDialogs& dialogs)
    : ctx{PathsInWorkingDirectory(), panel, clock, random, pump, dialogs},
      assembled(ctx) {}

}  // namespace zub6
