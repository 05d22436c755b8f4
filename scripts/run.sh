#!/usr/bin/env bash
# Installs what is missing, builds, and starts zub6 in the current directory, listening for a POS on
# TCP port 5100. The factory settings choose the serial line and leave the conditions of use
# unaccepted, so the module is started with the flags that make and store those two choices, as the
# operator would in the window. Extra arguments go to zub6 (zub6 --help lists them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "${ZUB6_BUILD_DIR:-$root/build}/app/zub6" --accept-conditions --protocol tcp "$@"
