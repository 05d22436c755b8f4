// Connects the operator's clicks and edits in the window to the module's reactions. The reactions
// change the operator state and the settings; the window redraws from the state's notifications.
#pragma once

#include "core/ModuleContext.h"

class QWidget;

namespace zub6 {
class LinkController;
}

namespace zub6::window {

void ConnectReactions(QWidget& window, ModuleContext& ctx, LinkController& link);

}  // namespace zub6::window
