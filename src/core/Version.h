// The version every zub6 program prints with --version.
#pragma once

#include <string_view>

namespace zub6 {

// The project's version, and the git commit it was built from when built from a checkout:
// "6.0 (commit 1dcab84c0ffe)", "6.0 (commit 1dcab84c0ffe, modified)" or "6.0". Defined by the build
// (cmake/Version.cmake); link the zub6_version library.
std::string_view VersionText();

}  // namespace zub6
