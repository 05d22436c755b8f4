#!/usr/bin/env bash
# Pictures of the operator window, one per page, taken under a virtual X display (Xvfb), and of the
# browser console (scripts/console-screenshots.py, headless Chromium), written to docs/screenshots/ (or
# the folder given as the first argument).
#
# A first run without a window prepares a working directory as an operator would (conditions accepted,
# TCP, a register deleted so the log has entries, the Home and ZUB tabs shown); a second run opens the
# window on it, a POS sends two commands, and the module saves each page when it stops.
# Needs a build (scripts/build.sh; ZUB6_BUILD_DIR picks another build folder), Xvfb, Chromium with its
# driver and Selenium (scripts/install-deps.sh --screenshots).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZUB6_BUILD_DIR:-$root/build}"
out="$(realpath -m "${1:-$root/docs/screenshots}")"
zub6="$build/app/zub6"
pos="$build/tools/pos/zub6-pos"

{ command -v Xvfb && command -v chromedriver; } >/dev/null || "$root/scripts/install-deps.sh" --screenshots
[[ -x "$zub6" && -x "$pos" ]] || "$root/scripts/build.sh"
mkdir -p "$out"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits (at most 30 s) for the module's "Link:" line in its output file and prints the TCP port.
listening_port() {
  local log="$1" i
  for ((i = 0; i < 300; i++)); do
    if grep -q '^Link: TSM500 on TCP' "$log" 2>/dev/null; then
      sed -n 's/^Link: TSM500 on TCP.* port \([0-9]*\).*/\1/p' "$log" | head -n1
      return 0
    fi
    sleep 0.1
  done
  echo "the module did not start listening; its output:" >&2
  cat "$log" >&2
  return 1
}

stop() {
  kill -TERM "$1"
  wait "$1" || true
}

# 1. Without a window: the settings an operator would have made, and two log events.
"$zub6" --headless --dir "$work" --accept-conditions --protocol tcp --tcp-port 0 \
  --listen-address 127.0.0.1 >"$work/prepare.log" 2>&1 &
module=$!
port="$(listening_port "$work/prepare.log")"
"$pos" --port "$port" 'SM?KDP13~' >/dev/null
"$pos" --port "$port" 'SM?KDP14~' >/dev/null
stop "$module"
# The window shows the port it listens on: keep the one the system chose rather than 0.
sed -i -e 's/^DEBUG=0/DEBUG=1/' -e "s/^TCPPORT=0\$/TCPPORT=$port/" "$work/ZUB6CONF.INI"

# 2. The window on a virtual display.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for ((i = 0; i < 100; i++)); do [[ -s "$work/display" ]] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"

DISPLAY="$display" QT_QPA_PLATFORM=xcb "$zub6" --dir "$work" --listen-address 127.0.0.1 --screenshot "$out" \
  >"$work/window.log" 2>&1 &
module=$!
port="$(listening_port "$work/window.log")"
"$pos" --port "$port" 'SM?QD' >/dev/null
"$pos" --port "$port" 'SM?DI' >/dev/null
stop "$module"

grep '^Saved ' "$work/window.log" || { cat "$work/window.log" >&2; exit 1; }

# 3. The browser console on a module of its own, with traffic and a faulted exchange.
/usr/bin/python3 "$root/scripts/console-screenshots.py" "$zub6" "$pos" "$out"
