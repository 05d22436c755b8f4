// The OpenAPI document of the control plane (docs/openapi.json), compiled into the program at build time
// (cmake/EmbedFiles.cmake) and served at GET /openapi.json exactly as it is kept in the source tree.
#pragma once

#include <vector>

#include "control/EmbeddedFile.h"

namespace zub6::control {

// The one file, docs/openapi.json.
const std::vector<EmbeddedFile>& OpenApiFiles();

}  // namespace zub6::control
