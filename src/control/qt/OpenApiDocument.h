// The OpenAPI document of the control plane (docs/openapi.json), compiled into the program at build time
// (cmake/EmbedFile.cmake) and served at GET /openapi.json exactly as it is kept in the source tree.
#pragma once

#include <string_view>

namespace zub6::control {

std::string_view OpenApiDocument();

}  // namespace zub6::control
