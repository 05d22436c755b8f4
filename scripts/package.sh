#!/usr/bin/env bash
# Builds the Debian packages zub6_<version>_<arch>.deb and python3-zub6_<version>_all.deb and prints their
# paths, the python3-zub6 package's on the line before the last, zub6's on the last line.
#
#   scripts/package.sh [BUILD_DIR]
#
# An existing build folder is reused as it is configured (the test command passes its build/, so nothing is
# built twice); a new one is configured for the three programs only. Default: build-run/ (ZUB6_RUN_BUILD_DIR),
# the folder scripts/run.sh builds. The package is left in the build folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-${ZUB6_RUN_BUILD_DIR:-$root/build-run}}")"

"$root/scripts/install-deps.sh" --package
if [[ -f "$build/CMakeCache.txt" ]]; then
  # Configured again so that a help2man installed since is found; nothing is rebuilt for that.
  cmake -S "$root" -B "$build" -DZUB6_MANPAGES=ON >/dev/null
else
  ZUB6_BUILD_DIR="$build" ZUB6_BUILD_TYPE="${ZUB6_BUILD_TYPE:-Release}" "$root/scripts/build.sh" \
    -DZUB6_TESTS=OFF -DZUB6_BENCH=OFF -DZUB6_MANPAGES=ON
fi
cmake --build "$build" -j"$(nproc)" --target zub6 zub6-pos zub6-kmc zub6_manpages
rm -f "$build"/zub6_*.deb "$build"/python3-zub6_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/zub6_*.deb)
python_debs=("$build"/python3-zub6_*.deb)
[[ -f "${debs[0]}" ]] || { echo "package.sh: cpack left no zub6_*.deb in $build" >&2; exit 1; }
[[ -f "${python_debs[0]}" ]] || { echo "package.sh: cpack left no python3-zub6_*.deb in $build" >&2; exit 1; }
echo "${python_debs[0]}"
echo "${debs[0]}"
