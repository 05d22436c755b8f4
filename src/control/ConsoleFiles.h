// The browser console's files (HTML, CSS, JavaScript), compiled into the program from
// src/control/console/ by cmake/EmbedFiles.cmake: the control plane serves them from its own image, so a
// running module needs no file on disk and fetches nothing from elsewhere.
#pragma once

#include <string_view>
#include <vector>

#include "control/EmbeddedFile.h"

namespace zub6::control {

// Every file, in the order the build lists them.
const std::vector<EmbeddedFile>& ConsoleFiles();

// The file served at a request path: "/" is the page (index.html), "/console/NAME" each file by name;
// nullptr for any other path.
const EmbeddedFile* ConsoleFileAt(std::string_view path);

}  // namespace zub6::control
