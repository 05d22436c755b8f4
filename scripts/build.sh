#!/usr/bin/env bash
# Configures and builds zub6 into build/ (or the folder given in ZUB6_BUILD_DIR), as the project's own
# builds are: warnings are errors (-DZUB6_WERROR=ON; a plain cmake build leaves them warnings), and ccache
# runs the compiler when it is installed. ZUB6_BUILD_TYPE: the CMake build type (RelWithDebInfo). Further
# arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZUB6_BUILD_DIR:-$root/build}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths inside the checkout count as relative, so a clone in another folder finds the cache warm too.
  export CCACHE_BASEDIR="$root"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${ZUB6_BUILD_TYPE:-RelWithDebInfo}" -DZUB6_WERROR=ON \
  "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
