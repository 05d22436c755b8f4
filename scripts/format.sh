#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format (clang-format 14); with --fix, rewrites them to it.
# The test command runs the check.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format-14 -i --style=file "${files[@]}"
else
  clang-format-14 --dry-run --Werror --style=file "${files[@]}"
  echo "format: ${#files[@]} files follow .clang-format"
fi
