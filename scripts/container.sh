#!/usr/bin/env bash
# Builds the zub6 image from the Debian package (packaging/container/Containerfile), tags it
# zub6:VERSION and zub6:latest, and prints its size; the last line is the image name zub6:VERSION.
#
#   scripts/container.sh [BUILD_DIR]     the package made from BUILD_DIR by scripts/package.sh (default
#                                        build-run/, as package.sh); an existing build is reused
#   scripts/container.sh --deb FILE      a package already made (the test command passes its own)
#
# podman builds it, or docker where that is the one installed. The image starts FROM debian:bookworm-slim;
# when that is not in the image store and cannot be pulled (a machine that reaches Debian's archive but no
# image registry), it is made from Debian's archive with mmdebstrap and imported under that name, once:
# later runs find it in the store.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/container-engine.sh
. "$root/scripts/container-engine.sh"
base=debian:bookworm-slim
mirror=http://deb.debian.org

deb=""
if [[ "${1:-}" == --deb ]]; then
  deb="$(realpath "${2:?--deb needs the package file}")"
else
  deb="$("$root/scripts/package.sh" "$@" | tail -n1)"
fi
[[ -f "$deb" ]] || { echo "container.sh: no package at $deb" >&2; exit 1; }
version="$(dpkg-deb -f "$deb" Version)"

container_engine
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

image_exists() { "$ENGINE" image inspect "$1" >/dev/null 2>&1; }

# debian:bookworm-slim made here: the minimal Debian system (Essential and required packages, and apt) of
# bookworm with its updates and security updates, and dpkg told, as in the published slim image, to leave
# out manuals, documentation (copyright notices aside) and translations.
make_base() {
  echo "container.sh: $base cannot be pulled; making it from Debian's archive with mmdebstrap (a few minutes, once)"
  command -v mmdebstrap >/dev/null || { echo "container.sh: mmdebstrap is missing (scripts/install-deps.sh --container)" >&2; exit 1; }
  local excludes=() folder
  for folder in man doc info groff lintian linda locale; do
    excludes+=(--dpkgopt="path-exclude=/usr/share/$folder/*")
  done
  # The merged-/usr hook makes the /usr links itself, so the usrmerge package (and Perl with it) stays out.
  mmdebstrap --variant=minbase --quiet --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr "${excludes[@]}" \
    --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    bookworm "$work/base.tar" "deb $mirror/debian bookworm main" "deb $mirror/debian bookworm-updates main" \
    "deb $mirror/debian-security bookworm-security main" >"$work/mmdebstrap.log" 2>&1 ||
    { cat "$work/mmdebstrap.log"; echo "container.sh: mmdebstrap failed" >&2; exit 1; }
  "$ENGINE" import --change 'CMD ["bash"]' "$work/base.tar" "$base" >/dev/null
  rm -f "$work/base.tar"
}

if image_exists "$base"; then
  echo "container.sh: $base is in the image store"
elif timeout 60 "$ENGINE" pull -q "docker.io/library/$base" >/dev/null 2>&1; then
  "$ENGINE" tag "docker.io/library/$base" "$base"
  echo "container.sh: pulled $base"
else
  make_base
fi
container_engine_runs "$base" || { echo "container.sh: $ENGINE cannot run a container from $base here" >&2; exit 1; }

cp "$root/packaging/container/Containerfile" "$root/packaging/container/entrypoint.sh" \
  "$root/packaging/container/healthcheck.sh" "$work/"
cp "$deb" "$work/zub6.deb"
options=()
# podman: the OCI format has no HEALTHCHECK; the base comes from the store (it may be one made here).
[[ "$ENGINE" == podman ]] && options=(--format docker --pull=never)
# The images these tags name now: a rebuild takes the tags away, and the old image would stay behind
# untagged, a few hundred MB a build.
previous="$("$ENGINE" image inspect --format '{{.Id}}' "zub6:$version" zub6:latest 2>/dev/null | sort -u || true)"
"$ENGINE" build "${options[@]}" -f "$work/Containerfile" -t "zub6:$version" -t zub6:latest "$work" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "container.sh: $ENGINE build failed" >&2; exit 1; }
current="$("$ENGINE" image inspect --format '{{.Id}}' "zub6:$version")"
for old in $previous; do
  [[ "$old" == "$current" ]] && continue
  # Only when nothing names it any more; one a container still uses stays.
  if [[ -z "$("$ENGINE" image inspect --format '{{join .RepoTags ","}}' "$old" 2>/dev/null)" ]] &&
    "$ENGINE" rmi "$old" >/dev/null 2>&1; then
    echo "container.sh: removed the image these tags named before (${old:0:12})"
  fi
done

size="$("$ENGINE" image inspect --format '{{.Size}}' "zub6:$version")"
echo "container.sh: zub6:$version (also zub6:latest), $((size / 1000000)) MB ($size bytes), from $(basename "$deb")"
echo "zub6:$version"
