// A file kept in the source tree and compiled into the program by cmake/EmbedFiles.cmake (the browser
// console's files, the OpenAPI document): served from the program's own image, never read from disk.
#pragma once

#include <string_view>

namespace zub6::control {

struct EmbeddedFile {
    std::string_view name;  // its name in the tree ("index.html")
    std::string_view type;  // its Content-Type
    std::string_view body;
};

}  // namespace zub6::control
