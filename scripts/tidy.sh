#!/usr/bin/env bash
# Runs clang-tidy-14 with the checks of .clang-tidy over every source file of src/, using the compile
# commands of a configured build (build/, or ZUB6_BUILD_DIR). Two files at a time, as CI has two cores.
# Exits non-zero on any finding.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZUB6_BUILD_DIR:-$root/build}"
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "tidy.sh: no $build/compile_commands.json; run scripts/build.sh first" >&2
  exit 2
fi
# The generated version source and the Qt meta-object files are not ours to tidy: only files under src/.
run-clang-tidy-14 -p "$build" -j "${ZUB6_TIDY_JOBS:-2}" -quiet "$root/src/"
