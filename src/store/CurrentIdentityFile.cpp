/*
 * Picks the deterministic or ephemeral identity path from the panel's deterministic option.
 */
#include "store/CurrentIdentityFile.h"

namespace zub6 {

const std::string& CurrentIdentityFile(const ModuleContext& ctx) {
    return ctx.panel.options.deterministic ? ctx.paths.deterministic : ctx.paths.ephemeral;
}

}  // namespace zub6
