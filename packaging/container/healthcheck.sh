#!/bin/bash
# The image's health check: asks the module's own GET /health on the control plane (127.0.0.1:5180, with the
# token of the entry point when there is one) and succeeds when it answers 200 with "ready":true, that is
# while the POS link is open. It uses bash's /dev/tcp, so the image needs no HTTP client, and it is no POS
# command: the journal and the command counters see nothing of it.
set -euo pipefail

token="${ZUB6_CONTROL_TOKEN:-}"
if [[ -z "$token" && -n "${ZUB6_CONTROL_TOKEN_FILE:-}" ]]; then token="$(<"$ZUB6_CONTROL_TOKEN_FILE")"; fi
authorization=""
[[ -n "$token" ]] && authorization="Authorization: Bearer $token"$'\r\n'

exec 3<>/dev/tcp/127.0.0.1/5180
printf 'GET /health HTTP/1.1\r\nHost: 127.0.0.1:5180\r\nConnection: close\r\n%s\r\n' "$authorization" >&3
answer="$(timeout 2 cat <&3)"
status="${answer%%$'\r'*}"
if [[ "$status" != "HTTP/1.1 200 "* || "$answer" != *'"ready":true'* ]]; then
  echo "zub6-healthcheck: not ready: ${status:-no answer}; ${answer##*$'\r\n\r\n'}" >&2
  exit 1
fi
