#include <string>

#include "core/ModuleContext.h"
#include "core/Request.h"
#include "core/Version.h"

namespace zub6 {

// "GL?VR": "GL!VR00P", the version (VersionText(), as --version prints it), "~".
std::string VersionCommand(ModuleContext&, const Request&) { return "GL!VR00P" + std::string(VersionText()) + "~"; }

}  // namespace zub6
