#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/
# (or ZUB6_FUZZ_BUILD_DIR) and runs each target for SECONDS (default 7) from its seed corpus in
# fuzz/corpus/TARGET. Inputs that find new paths collect in BUILD/fuzz-corpus/TARGET, so a later run goes
# on from there. A finding (crash, leak, hang, broken property) stops the script; the input that caused it
# is saved as BUILD/fuzz-findings/TARGET-*: replay it with BUILD/fuzz/fuzz_TARGET FILE.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      targets: the names in fuzz/FuzzTargets.cmake
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZUB6_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-7}"
shift || true

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths inside the checkout count as relative, so a clone in another folder finds the cache warm too.
  export CCACHE_BASEDIR="$root"
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB6_FUZZ=ON \
  -DZUB6_SANITIZE=ON -DZUB6_WERROR=OFF -DZUB6_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target zub6_fuzzers -j"$(nproc)"

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(sed -n 's/^ *\([a-z_]*\):[A-Za-z]*Fuzz *)\{0,1\}$/\1/p' "$root/fuzz/FuzzTargets.cmake")
fi

mkdir -p "$build/fuzz-findings"
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target: ${seconds}s"
  # The fuzzer's own report goes to a log; its last lines are shown, the whole of it on a finding.
  log="$build/fuzz-findings/$target.log"
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/fuzz/fuzz_$target" -max_total_time="$seconds" \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$target-" \
      "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    cat "$log"
    echo "fuzz_$target found a fault; the input is in $build/fuzz-findings/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)|^#[0-9]+ +DONE' "$log" | tr '\n' ' '
  echo
done
