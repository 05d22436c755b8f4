#!/usr/bin/env bash
# Installs what is missing, builds the three programs (Release, no tests, no benchmarks) into build-run/ (or
# ZUB6_RUN_BUILD_DIR), and starts zub6 in the current directory, listening for a POS on TCP port 5100.
# The factory settings choose the serial line and leave the conditions of use unaccepted, so the module is
# started with the flags that make and store those two choices, as the operator would in the window.
# Extra arguments go to zub6 (zub6 --help lists them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZUB6_RUN_BUILD_DIR:-$root/build-run}"
"$root/scripts/install-deps.sh"
ZUB6_BUILD_DIR="$build" ZUB6_BUILD_TYPE="${ZUB6_BUILD_TYPE:-Release}" "$root/scripts/build.sh" \
  -DZUB6_TESTS=OFF -DZUB6_BENCH=OFF
exec "$build/app/zub6" --accept-conditions --protocol tcp "$@"
