# Sourced by scripts/container.sh and scripts/container-test.sh: chooses the container engine and makes it
# able to run containers on this machine.
#
#   container_engine          sets ENGINE to podman, or docker where only docker is installed; fails
#                             (returns 1) with a line saying why when neither can run at all
#   container_engine_runs     returns 0 when ENGINE can run a container from IMAGE ($1). When podman's
#                             defaults cannot, it tries runc with the cgroupfs cgroup manager and no default
#                             ulimits (what a sandbox that forbids raising limits needs) from a containers.conf
#                             of its own, exported as CONTAINERS_CONF, and says so.

container_engine() {
  if command -v podman >/dev/null; then
    ENGINE=podman
  elif command -v docker >/dev/null; then
    ENGINE=docker
  else
    echo "container: neither podman nor docker is installed" >&2
    return 1
  fi
  if ! "$ENGINE" info >/dev/null 2>&1; then
    echo "container: $ENGINE cannot run here: $("$ENGINE" info 2>&1 | tail -n1)" >&2
    return 1
  fi
}

container_engine_runs() {
  local image="$1" conf
  "$ENGINE" run --rm --network none "$image" true >/dev/null 2>&1 && return 0
  [[ "$ENGINE" == podman && -z "${CONTAINERS_CONF:-}" ]] || return 1
  conf="${XDG_CACHE_HOME:-$HOME/.cache}/zub6/containers.conf"
  mkdir -p "$(dirname "$conf")"
  cat >"$conf" <<'CONF'
# Written by zub6's scripts/container-engine.sh for podman on a machine whose defaults cannot run a container.
[containers]
default_ulimits = []
[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
CONF
  export CONTAINERS_CONF="$conf"
  if "$ENGINE" run --rm --network none "$image" true >/dev/null 2>&1; then
    echo "container: podman's defaults cannot run a container here; using runtime runc, cgroup manager cgroupfs" \
      "and no default ulimits from $conf (CONTAINERS_CONF)"
    return 0
  fi
  unset CONTAINERS_CONF
  return 1
}
