// What a command handler or operator action may touch: the settings files, the operator state, and the
// clock, randomness and event pump that tests replace.
#pragma once

#include "core/Clock.h"
#include "core/EventPump.h"
#include "core/OperatorDialogs.h"
#include "core/Panel.h"
#include "core/Random.h"
#include "core/SettingsPaths.h"

namespace zub6 {

struct ModuleContext {
    SettingsPaths paths;
    Panel& panel;
    Clock& clock;
    RandomSource& random;
    EventPump& pump;
    OperatorDialogs& dialogs;
};

}  // namespace zub6
