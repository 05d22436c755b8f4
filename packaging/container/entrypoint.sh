#!/bin/sh
# The image's entry point: zub6 headless in /var/lib/zub6 (the volume), TSM500 over TCP on port 5100 with
# the conditions accepted, and the control plane on port 5180. zub6 flags given after the image name are
# passed on (see zub6 --help); a few settings come from the environment as well:
#
#   ZUB6_CONTROL_TOKEN        the control plane's bearer token; with a token the control plane listens on
#                             all addresses, without one on 127.0.0.1 inside the container only
#   ZUB6_CONTROL_TOKEN_FILE   a file that holds the token (a mounted secret), instead of the variable;
#                             zub6 reads it (--control-token-file), so the token stays off its command line
#   ZUB6_FLAGS                more zub6 flags, separated by blanks, as in the service's example file
#
# A first argument that is not a flag is run as a command instead: zub6-pos, zub6-kmc, sh.
set -eu

case "${1:-}" in
  '' | -*) ;;
  *) exec "$@" ;;
esac

say() { echo "zub6-entrypoint: $*" >&2; }

if [ -n "${ZUB6_CONTROL_TOKEN_FILE:-}" ]; then
  if [ -n "${ZUB6_CONTROL_TOKEN:-}" ]; then
    say "ZUB6_CONTROL_TOKEN and ZUB6_CONTROL_TOKEN_FILE are both set; set one"
    exit 2
  fi
  # $(...) drops the line end a file written by an editor or echo has.
  token="$(cat -- "$ZUB6_CONTROL_TOKEN_FILE")" || { say "cannot read $ZUB6_CONTROL_TOKEN_FILE"; exit 1; }
  if [ -z "$token" ]; then
    say "$ZUB6_CONTROL_TOKEN_FILE is empty"
    exit 1
  fi
  # zub6 reads the file itself, so the token is not on its command line for every process to see.
  set -- --control-address 0.0.0.0 --control-token-file "$ZUB6_CONTROL_TOKEN_FILE" "$@"
elif [ -n "${ZUB6_CONTROL_TOKEN:-}" ]; then
  set -- --control-address 0.0.0.0 --control-token "$ZUB6_CONTROL_TOKEN" "$@"
else
  say "no control token: the control plane listens on 127.0.0.1 inside the container only;" \
    "set ZUB6_CONTROL_TOKEN or ZUB6_CONTROL_TOKEN_FILE to reach it on port 5180 from outside"
fi

# exec: zub6 itself is process 1 and gets SIGTERM, which stops it cleanly (exit code 0); its output goes
# straight to the container's log, a line at a time.
# shellcheck disable=SC2086 # ZUB6_FLAGS holds several flags
exec zub6 --headless --accept-conditions --protocol tcp --tcp-port 5100 --control-port 5180 ${ZUB6_FLAGS:-} "$@"
