# Sourced by scripts/package-test.sh and scripts/container-test.sh: the checks of a test script, each
# printed as "ok" or "FAILED" and counted, and the script's work folder removed however it ends.
#
#   . scripts/checks.sh NAME     NAME begins each step's line ("== NAME: ...")
#   work                         a fresh temporary folder; at exit the script's own `cleanup` function
#                                (when it defines one) runs first, then the folder is removed
#   pass TEXT / fail TEXT        a check passed / failed (counted)
#   check TEXT COMMAND...        passes when the command succeeds
#   step TEXT / loud TEXT        a step's heading / a line that must not be missed (a part skipped)
#   finish                       the count of failures; exits 1 when there were any, else 0
# shellcheck shell=bash

checks_name="$1"
work="$(mktemp -d)"
checks_exit() {
  if declare -F cleanup >/dev/null; then cleanup; fi
  rm -rf "$work"
}
trap checks_exit EXIT

failures=0
pass() { echo "  ok: $*"; }
fail() { echo "  FAILED: $*"; failures=$((failures + 1)); }
check() {
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
step() { echo "== $checks_name: $*"; }
loud() { printf '\n!!!!!!!! %s\n\n' "$*"; }
finish() {
  if ((failures)); then
    step "$failures check(s) FAILED"
    exit 1
  fi
  step "all passed"
  exit 0
}
