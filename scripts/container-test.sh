#!/usr/bin/env bash
# The image as a container user meets it, and the examples that run it: checks the Kubernetes manifests
# of examples/kubernetes against the Kubernetes API schemas; builds the image from the package the test
# command made (scripts/container.sh); runs it with a volume and a token and talks to it through the
# published ports; stops, restarts and doubles it on the same volume; prints what one bench costs; brings
# up the compose bench of examples/compose.
#
#   scripts/container-test.sh [BUILD_DIR]     default build/ (ZUB6_BUILD_DIR): its zub6_*.deb when
#                                             scripts/package-test.sh made one there, else package.sh
#
# Only where no container can run at all (no podman or docker, or one that cannot start) is the container
# part skipped, with a line saying so. Published ports are bound to 127.0.0.1 and picked by the system.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-${ZUB6_BUILD_DIR:-$root/build}}")"
# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh" container
# shellcheck source=scripts/container-engine.sh
. "$root/scripts/container-engine.sh"
tag="zub6test$$"
containers=()
# Run at exit by scripts/checks.sh, before the work folder goes.
# shellcheck disable=SC2317
cleanup() {
  if [[ -n "${ENGINE:-}" ]]; then
    if [[ -f "$work/compose-up" ]]; then
      # The POS service's anonymous volume (the image's /var/lib/zub6) goes with its container.
      podman ps -aq --filter "label=io.podman.compose.project=$tag" | xargs -r podman rm -f -v >/dev/null 2>&1 || true
      (cd "$root/examples/compose" && podman-compose -p "$tag" down -v >/dev/null 2>&1) || true
      podman network rm -f "${tag}_default" >/dev/null 2>&1 || true
    fi
    for c in "${containers[@]}"; do "$ENGINE" rm -f -v "$c" >/dev/null 2>&1 || true; done
    "$ENGINE" volume rm -f "$tag" "${tag}b" >/dev/null 2>&1 || true
  fi
}

step "Kubernetes manifests against the Kubernetes API schemas"
# The checker's npm packages, pinned by their lock file, installed once into the build folder.
checker="$build/kubernetes-check"
mkdir -p "$checker"
if ! cmp -s "$root/scripts/kubernetes-check/package-lock.json" "$checker/package-lock.json" || [[ ! -d "$checker/node_modules" ]]; then
  cp "$root/scripts/kubernetes-check/package.json" "$root/scripts/kubernetes-check/package-lock.json" "$checker/"
  (cd "$checker" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
k8s() { NODE_PATH="$checker/node_modules" node "$root/scripts/kubernetes-check/check.js" "$checker" "$@"; }
check "examples/kubernetes/*.yaml are valid" k8s "$root"/examples/kubernetes/*.yaml
# The checker itself refuses what the API refuses: a misspelt field, a number given as text.
sed 's/podManagementPolicy:/podManagmentPolicy:/' "$root/examples/kubernetes/statefulset.yaml" >"$work/misspelt.yaml"
sed 's/periodSeconds: 5$/periodSeconds: "5"/' "$root/examples/kubernetes/statefulset.yaml" >"$work/text.yaml"
for broken in misspelt text; do
  check "a copy of the StatefulSet with a $broken field is refused" \
    test "$(k8s "$work/$broken.yaml" | grep -c '^  invalid:')" -ge 1
done

step "container engine"
if ! container_engine 2>"$work/engine.err"; then
  loud "SKIPPED: the image and the compose bench: no container can run here ($(cat "$work/engine.err"))"
  finish
fi
echo "  $ENGINE $("$ENGINE" --version | awk '{ print $NF }')"

step "image from the package"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
deb="$build/zub6_${version}_$(dpkg --print-architecture).deb"
if [[ -f "$deb" ]]; then from=(--deb "$deb"); else from=("$build"); fi
"$root/scripts/container.sh" "${from[@]}" | tee "$work/container.log"
image="$(tail -n1 "$work/container.log")"
check "built and tagged $image and zub6:latest, the same image" \
  test "$("$ENGINE" image inspect --format '{{.Id}}' "$image")" = "$("$ENGINE" image inspect --format '{{.Id}}' zub6:latest)"
container_engine_runs "$image" >/dev/null  # the same settings as container.sh chose, for this shell
config() { "$ENGINE" image inspect --format "{{$1}}" "$image"; }
check "runs as user 10001:10001 ($(config .Config.User))" test "$(config .Config.User)" = 10001:10001
check "exposes 5100 and 5180 ($(config .Config.ExposedPorts))" grep -q '5100/tcp.*5180/tcp' <<<"$(config .Config.ExposedPorts)"
check "a volume at /var/lib/zub6 ($(config .Config.Volumes))" grep -q '/var/lib/zub6' <<<"$(config .Config.Volumes)"
check "a health check running zub6-healthcheck" grep -q zub6-healthcheck <<<"$(config .Config.Healthcheck)"
inside() { "$ENGINE" run --rm --network none --no-healthcheck "$image" "$@"; }
check "zub6, zub6-pos and zub6-kmc $version inside, from the package" \
  test "$(inside sh -c 'for p in zub6 zub6-pos zub6-kmc; do $p --version | cut -d" " -f1-2; done' | tr '\n' ' ')" = \
  "zub6 $version zub6-pos $version zub6-kmc $version "
check "no compiler inside" test -z "$(inside sh -c 'command -v cc gcc c++ g++ clang || true')"

pos_bin="$build/tools/pos/zub6-pos"
token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
published() { "$ENGINE" port "$1" "$2/tcp" | head -n1 | sed 's/.*://'; }
# start NAME VOLUME [ENGINE OPTIONS...]: a module on VOLUME with its two ports published on loopback.
start() {
  local name="$1" volume="$2"
  shift 2
  containers+=("$name")
  # Where podman has no systemd to time health checks it says so on every start; the test runs them itself.
  "$ENGINE" run -d --name "$name" --read-only -v "$volume:/var/lib/zub6" -p 127.0.0.1::5100 -p 127.0.0.1::5180 \
    "$@" "$image" >/dev/null 2>"$work/run.err" || { cat "$work/run.err"; fail "$ENGINE run $name"; }
  pos_port="$(published "$name" 5100)"
  control="http://127.0.0.1:$(published "$name" 5180)"
}
http() { curl -s -o "$work/body" -w '%{http_code}' --max-time 5 "$@"; }
authorized=(-H "Authorization: Bearer $token")
ready() {  # ready: /health answers ready within 20 s
  for ((i = 0; i < 100; i++)); do
    [[ "$(http "${authorized[@]}" "$control/health")" == 200 ]] && grep -q '"ready":true' "$work/body" && return 0
    sleep 0.2
  done
  return 1
}
pos() { timeout 20 "$pos_bin" --port "$pos_port" "$@"; }
counter() { pos 'SM?CQ' | sed -n 's/^SM!CQ00N\([0-9]*\)~.*/\1/p'; }

step "a module with a volume and a token, through the published ports"
start "$tag-1" "$tag" -e ZUB6_CONTROL_TOKEN="$token"
check "GET /health with the token: 200 and ready within 20 s" ready
check "GL?RS through the published POS port $pos_port answers GL!RS00" test "$(pos 'GL?RS')" = 'GL!RS00'
before="$(counter)"
credit="$(pos 'SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~')"
check "SM?VC: a credit token ($credit)" grep -qE '^SM!VC00P[0-9a-f]{17}~P[0-9]{20}~$' <<<"$credit"
counted="$(counter)"
check "the counter moved from $before to $counted" test -n "$counted" -a "$counted" != "$before"
check "GET /health without the token: 401" test "$(http "$control/health")" = 401
rule='{"match":{"mnemonic":"GL?RS"},"action":"reply","reply":"GL!RS99"}'
check "POST /faults without the token: 401" test "$(http -X POST -d "$rule" "$control/faults")" = 401
check "POST /faults with the token: 201" test "$(http "${authorized[@]}" -X POST -d "$rule" "$control/faults")" = 201
check "the rule answers the POS's next GL?RS with GL!RS99" test "$(pos 'GL?RS')" = 'GL!RS99'
logged() {
  local logs
  logs="$("$ENGINE" logs "$tag-1" 2>/dev/null)"
  grep -q '^Command: .*SM?VCN01~' <<<"$logs" && grep -q '^Response: .*SM!VC00P' <<<"$logs"
}
check "the container's log shows the exchanges as they happen (Command: and Response: lines)" logged
check "zub6 runs as user 10001, not root ($(grep '^Uid:' <<<"$("$ENGINE" exec "$tag-1" cat /proc/1/status)" | tr -s '\t ' ' '))" \
  test "$("$ENGINE" exec "$tag-1" sh -c 'grep ^Uid: /proc/1/status' | awk '{ print $2 $3 $4 $5 }')" = 10001100011000110001
check "its settings files on the volume are its own, mode 600" \
  test "$("$ENGINE" exec "$tag-1" stat -c '%u %a' /var/lib/zub6/ZUB6CONF.INI)" = "10001 600"
check "the image's health check passes" "$ENGINE" healthcheck run "$tag-1"

step "what one bench costs"
# Printed, not asserted: the module's own process (the container's process 1), read from /proc.
pid="$("$ENGINE" inspect --format '{{.State.Pid}}' "$tag-1")"
status() { sed -n "s/^$1:[[:space:]]*\\([0-9]*\\) kB/\\1/p" "/proc/$pid/status"; }
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
rest_kib="$(status VmRSS)"
commands=200
cpu_before="$(cpu)"
started="$(date +%s%N)"
for ((i = 0; i < commands; i++)); do pos 'SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~' >/dev/null; done
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
cpu_ms=$((($(cpu) - cpu_before) * 1000 / $(getconf CLK_TCK)))
echo "  at rest: $((rest_kib / 1024)) MiB resident; after $commands credit tokens in ${elapsed_ms} ms" \
  "($((commands * 1000 / elapsed_ms)) commands/s, one zub6-pos process each): $(($(status VmRSS) / 1024)) MiB resident," \
  "peak $(($(status VmHWM) / 1024)) MiB; ${cpu_ms} ms of CPU, $((cpu_ms * 100 / elapsed_ms))% of a core at that rate"
"$ENGINE" image inspect --format '  image: {{.Size}} bytes' "$image"

step "one module per volume, SIGTERM, restart"
counted="$(counter)"
second="$("$ENGINE" run --rm --network none --no-healthcheck -v "$tag:/var/lib/zub6" "$image" 2>&1)" && code=0 || code=$?
check "a second container on the same volume is refused by the directory lock (exit code $code: $(tail -n1 <<<"$second"))" \
  test "$code" -eq 1 -a -n "$(grep 'is in use by another zub6' <<<"$second")"
begun="$(date +%s%N)"
"$ENGINE" kill --signal TERM "$tag-1" >/dev/null
code="$("$ENGINE" wait --interval 50ms "$tag-1" 2>/dev/null || "$ENGINE" wait "$tag-1")"
stop_ms=$((($(date +%s%N) - begun) / 1000000))
check "SIGTERM stops it with exit code 0 ($code) within 2 s (${stop_ms} ms)" test "$code" -eq 0 -a "$stop_ms" -le 2000
check "its last line is \"zub6: stopped\"" test "$("$ENGINE" logs "$tag-1" 2>/dev/null | tail -n1)" = "zub6: stopped"
printf '%s\n' "$token" >"$work/token"
chmod 644 "$work/token"
start "$tag-2" "$tag" -e ZUB6_CONTROL_TOKEN_FILE=/run/secrets/token -v "$work/token:/run/secrets/token:ro"
check "started again on the same volume, the token read from ZUB6_CONTROL_TOKEN_FILE: ready" ready
kept="$(counter)"
check "the counter is kept: $counted ($kept)" test "$kept" = "$counted"
commands="$("$ENGINE" exec "$tag-2" sh -c 'cat /proc/[0-9]*/cmdline' 2>/dev/null | tr '\0' ' ')"
check "the token read from the file is on no command line (zub6 given --control-token-file)" \
  eval '[[ "$commands" == *"--control-token-file /run/secrets/token"* && "$commands" != *"$token"* ]]'
"$ENGINE" rm -f -v "$tag-2" >/dev/null 2>&1

step "without a token"
start "$tag-3" "${tag}b"
for ((i = 0; i < 100; i++)); do "$ENGINE" healthcheck run "$tag-3" >/dev/null 2>&1 && break; sleep 0.2; done
check "the health check passes inside (the control plane on the container's loopback)" "$ENGINE" healthcheck run "$tag-3"
check "the control plane is not reachable through the published port" test "$(http "$control/health")" = 000
check "standard error says how to enable it" grep -q 'set ZUB6_CONTROL_TOKEN or ZUB6_CONTROL_TOKEN_FILE' \
  <<<"$("$ENGINE" logs "$tag-3" 2>&1)"
"$ENGINE" rm -f -v "$tag-3" >/dev/null 2>&1
: >"$work/empty"
chmod 644 "$work/empty"
# A token given twice, or a token file that gives none, is refused rather than started without a token.
while IFS='|' read -r what expected options; do
  # shellcheck disable=SC2086 # options holds several
  "$ENGINE" run --rm --network none --no-healthcheck $options "$image" </dev/null >/dev/null 2>"$work/refused" && code=0 || code=$?
  check "$what: exit code $expected ($code: $(tail -n1 "$work/refused"))" test "$code" -eq "$expected"
done <<TABLE
both ZUB6_CONTROL_TOKEN and ZUB6_CONTROL_TOKEN_FILE|2|-e ZUB6_CONTROL_TOKEN=x -e ZUB6_CONTROL_TOKEN_FILE=$work/token
an empty token file|1|-v $work/empty:/run/token:ro -e ZUB6_CONTROL_TOKEN_FILE=/run/token
a token file that is not there|1|-e ZUB6_CONTROL_TOKEN_FILE=/run/none
TABLE

step "the compose bench (examples/compose)"
if ! command -v podman-compose >/dev/null || [[ "$ENGINE" != podman ]]; then
  loud "SKIPPED: the compose bench: podman-compose is not installed"
  finish
fi
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
export ZUB6_CONTROL_TOKEN="$token" ZUB6_POS_PORT="$(free_port)" ZUB6_CONTROL_PORT="$(free_port)"
touch "$work/compose-up"
(cd "$root/examples/compose" && timeout 120 podman-compose -p "$tag" up -d >"$work/compose.log" 2>&1) ||
  { cat "$work/compose.log"; fail "podman-compose up"; }
service() { podman ps -a --filter "label=io.podman.compose.project=$tag" --filter "label=com.docker.compose.service=$1" --format '{{.Names}}'; }
pos_container="$(service pos)"
for ((i = 0; i < 120; i++)); do
  podman logs "$pos_container" 2>/dev/null | grep -q '^GL!RS00$' && break
  sleep 0.5
done
check "the POS service reaches the module by its service name and sees replies ($(podman logs "$pos_container" 2>&1 | tail -n1))" \
  grep -q '^GL!RS00$' <<<"$(podman logs "$pos_container" 2>/dev/null)"
control="http://127.0.0.1:$ZUB6_CONTROL_PORT"
check "the module's control port on this machine answers GET /health with the token" \
  test "$(http "${authorized[@]}" "$control/health")" = 200
check "the module's health check passes" podman healthcheck run "$(service module)"
finish
