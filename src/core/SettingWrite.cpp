/*
 * Decides whether an operator's setting may take effect once its write has been tried, showing the
 * operator any failure.
 */
#include "core/SettingWrite.h"

namespace zub6 {

bool SettingMayApply(ModuleContext& ctx, const WriteResult& stored) {
    if (stored) return true;
    ctx.dialogs.ShowMessage(NotStoredMessage(stored));
    return ctx.panel.startingUp;
}

}  // namespace zub6
