#!/usr/bin/env bash
# Installs what is missing, then runs every test three ways: the normal build (Release), the format check
# (scripts/format.sh), the folder order of the includes (scripts/check-layers.sh), clang-tidy over src/
# with that build's compile commands (scripts/tidy.sh), and the build's tests; a build with
# AddressSanitizer and UndefinedBehaviorSanitizer and the same tests; the libFuzzer targets, each for a
# short bounded time from its seed corpus. After the normal build's tests, the Debian package is made from
# that build and tested installed (scripts/package-test.sh), and the links of the manual are checked; the
# container image is built from that package and tested, with the compose bench and the Kubernetes
# manifests (scripts/container-test.sh).
#
# Folders: build/, build-asan/, build-fuzz/ (ZUB6_BUILD_DIR, ZUB6_ASAN_BUILD_DIR, ZUB6_FUZZ_BUILD_DIR).
# ZUB6_FUZZ_SECONDS: seconds per fuzz target (7, about a minute for all of them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZUB6_BUILD_DIR:-$root/build}"
asan="${ZUB6_ASAN_BUILD_DIR:-$root/build-asan}"
fuzz="${ZUB6_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="$(nproc)"

step() { echo "== $* ($(date +%T))"; }

step "packages"
"$root/scripts/install-deps.sh" --test

step "normal build"
# The Release build, as users build it and the package ships it (-O3): the one build of this type here,
# so warnings that only optimisation brings out are caught without a build of its own.
ZUB6_BUILD_TYPE="${ZUB6_BUILD_TYPE:-Release}" ZUB6_BUILD_DIR="$build" "$root/scripts/build.sh"
step "format"
"$root/scripts/format.sh"
step "layers"
"$root/scripts/check-layers.sh"
step "clang-tidy"
ZUB6_BUILD_DIR="$build" "$root/scripts/tidy.sh"
step "tests"
(cd "$build" && ctest --output-on-failure -j"$jobs")
step "package"
"$root/scripts/package-test.sh" "$build"
step "container"
"$root/scripts/container-test.sh" "$build"

step "sanitizer build"
ZUB6_BUILD_TYPE=RelWithDebInfo ZUB6_BUILD_DIR="$asan" "$root/scripts/build.sh" -DZUB6_SANITIZE=ON -DZUB6_BENCH=OFF -DZUB6_MANPAGES=OFF
step "tests under the sanitizers"
# Child processes (the module, zub6-kmc) inherit these. Leaks are reported; the suppressions name only
# third-party libraries.
(cd "$asan" && ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1" \
  LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --output-on-failure -j"$jobs")

step "fuzzing"
ZUB6_FUZZ_BUILD_DIR="$fuzz" "$root/scripts/fuzz.sh" "${ZUB6_FUZZ_SECONDS:-7}"
step "all passed"
