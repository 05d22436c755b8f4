#!/usr/bin/env bash
# The packages as a user meets them: builds zub6_<version>_<arch>.deb and python3-zub6_<version>_all.deb
# from an existing build folder, inspects them, installs them with dpkg, runs the installed programs (the
# README's tour: a module started headless in a temporary folder with the example flags of the service,
# answered by zub6-pos and loaded by zub6-kmc), runs the pytest examples with Debian's pytest and nothing
# but the installed packages, checks the service unit with systemd-analyze, removes the packages, and
# checks the links of the manual.
#
#   scripts/package-test.sh [BUILD_DIR]     default build/ (ZUB6_BUILD_DIR), built by scripts/test.sh
#
# Installing needs root. Without root, or when zub6 is already installed (it is left alone), the install
# and removal are skipped with a notice and the programs run from the unpacked package instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-${ZUB6_BUILD_DIR:-$root/build}}")"
# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh" package
module=""
installed_here=0
# Run at exit by scripts/checks.sh, before the work folder goes.
# shellcheck disable=SC2317
cleanup() {
  if [[ -n "$module" ]]; then kill -KILL "$module" 2>/dev/null || true; fi
  if ((installed_here)); then dpkg -P python3-zub6 zub6 >/dev/null 2>&1 || true; fi
}
installed() { dpkg-query -W -f='${Status}' "${1:-zub6}" 2>/dev/null | grep -q "install ok installed"; }

step "build"
"$root/scripts/package.sh" "$build" | tee "$work/package.log"
deb="$(tail -n1 "$work/package.log")"
python_deb="$(tail -n2 "$work/package.log" | head -n1)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"

step "name, fields and contents"
check "file name is zub6_${version}_${arch}.deb" test "$(basename "$deb")" = "zub6_${version}_${arch}.deb"
check "Package zub6, Version $version, Architecture $arch" \
  test "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = \
  "Package: zub6 Version: $version Architecture: $arch "
dpkg-deb -x "$deb" "$work/unpacked"
dpkg-deb -c "$deb" | awk '{ print $1 " " $6 }' | sed 's# \./# /#' >"$work/contents"

expected=(/usr/bin/zub6 /usr/bin/zub6-pos /usr/bin/zub6-kmc
  /usr/share/man/man1/zub6.1.gz /usr/share/man/man1/zub6-pos.1.gz /usr/share/man/man1/zub6-kmc.1.gz
  /usr/lib/systemd/system/zub6@.service /usr/share/doc/zub6/README.md /usr/share/doc/zub6/examples/example.conf)
while IFS= read -r doc; do expected+=("/usr/share/doc/zub6/$doc"); done < <(cd "$root" && find docs -type f | sort)
missing=()
for path in "${expected[@]}"; do
  [[ -f "$work/unpacked$path" ]] || missing+=("$path")
done
check "holds the programs, man pages, unit, example and all ${#expected[@]} expected files (missing: ${missing[*]:-none})" \
  test "${#missing[@]}" -eq 0
# The API's description beside the manual, as the program serves it (compiled in from the same file).
check "the control plane's OpenAPI document is installed as /usr/share/doc/zub6/docs/openapi.json, as in the tree" \
  cmp -s "$work/unpacked/usr/share/doc/zub6/docs/openapi.json" "$root/docs/openapi.json"
for program in zub6 zub6-pos zub6-kmc; do
  check "/usr/bin/$program is executable by everyone" grep -qE "^-rwxr-xr-x /usr/bin/$program\$" "$work/contents"
done
strays="$(awk '{ print $2 }' "$work/contents" | grep -vE '^/usr/(bin|share/man/man1|share/doc/zub6|lib/systemd/system)(/|$)|^/usr/(share|share/man|share/doc|lib|lib/systemd)?/?$' || true)"
check "nothing outside /usr/bin, man1, doc/zub6 and the unit folder (found: ${strays:-nothing})" test -z "$strays"

step "python3-zub6: name, fields and contents"
check "file name is python3-zub6_${version}_all.deb" test "$(basename "$python_deb")" = "python3-zub6_${version}_all.deb"
check "Package python3-zub6, Version $version, Architecture all, Depends python3" \
  test "$(dpkg-deb -f "$python_deb" Package Version Architecture Depends | tr '\n' ' ')" = \
  "Package: python3-zub6 Version: $version Architecture: all Depends: python3 (>= 3.11) "
dpkg-deb -x "$python_deb" "$work/python"
dpkg-deb -c "$python_deb" | awk '{ print $1 " " $6 }' | sed 's# \./# /#' >"$work/python-contents"
dist="/usr/lib/python3/dist-packages"
missing=()
for path in /usr/bin/zub6-ctl /usr/share/man/man1/zub6-ctl.1.gz "$dist/zub6-$version.dist-info/METADATA" \
  "$dist/zub6-$version.dist-info/entry_points.txt" "$dist/zub6/py.typed"; do
  [[ -f "$work/python$path" ]] || missing+=("$path")
done
for module in "$root"/clients/python/zub6/*.py; do
  [[ -f "$work/python$dist/zub6/$(basename "$module")" ]] || missing+=("$dist/zub6/$(basename "$module")")
done
check "holds zub6-ctl, its man page, the package and its metadata (missing: ${missing[*]:-none})" test "${#missing[@]}" -eq 0
check "/usr/bin/zub6-ctl is executable by everyone" grep -qE '^-rwxr-xr-x /usr/bin/zub6-ctl$' "$work/python-contents"
# As Python reads the metadata from the unpacked folder: what pytest and the console script see.
entry_points="$(PYTHONPATH="$work/python$dist" /usr/bin/python3 -c 'from importlib.metadata import entry_points as e
print(*sorted(f"{g} {p.name}={p.value}" for g in ("console_scripts", "pytest11") for p in e(group=g)
             if p.value.startswith("zub6.")))')"
check "the metadata names the pytest plugin and zub6-ctl ($entry_points)" \
  test "$entry_points" = "console_scripts zub6-ctl=zub6.ctl:main pytest11 zub6=zub6.plugin"
strays="$(awk '{ print $2 }' "$work/python-contents" | grep -vE "^/usr/(bin|share/man/man1|lib/python3/dist-packages)(/|\$)|^/usr/(share|share/man|lib|lib/python3)?/?\$" || true)"
check "nothing outside /usr/bin, man1 and dist-packages (found: ${strays:-nothing})" test -z "$strays"
page="$work/python/usr/share/man/man1/zub6-ctl.1.gz"
man -l "$page" 2>/dev/null | col -b >"$work/zub6-ctl.man"
check "man -l zub6-ctl.1.gz shows its NAME line" grep -qE "^[[:space:]]+zub6-ctl[[:space:]]+- " "$work/zub6-ctl.man"
options="$(PYTHONPATH="$work/python$dist" "$work/python/usr/bin/zub6-ctl" --help | grep -oE -- '--[a-z-]+' | sort -u)"
absent="$(for o in $options; do grep -qF -- "$o" "$work/zub6-ctl.man" || echo "$o"; done)"
check "man page of zub6-ctl lists all $(wc -w <<<"$options") options of its --help (absent: ${absent:-none})" \
  test -n "$options" -a -z "$absent"

step "dependencies"
# The libraries each program links directly (its NEEDED entries), found where the loader finds them and
# looked up in dpkg's own database: every owning package must be named by Depends.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "  Depends: $depends"
depends_names="$(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/ //g' | sort -u)"
owners=()
for program in zub6 zub6-pos zub6-kmc; do
  binary="$work/unpacked/usr/bin/$program"
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path="$(ldd "$binary" | awk -v so="$soname" '$1 == so && $3 ~ /^\// { print $3 }')"
    owner=""
    for candidate in "$path" "$(realpath -m "$path")" "/usr$path"; do
      owner="$(dpkg -S "$candidate" 2>/dev/null | head -n1 || true)"
      [[ -n "$owner" ]] && break
    done
    owner="${owner%%:*}"
    if [[ -z "$owner" ]]; then fail "no Debian package owns $soname ($program, found at ${path:-nowhere})"; continue; fi
    owners+=("$owner")
  done
done
mapfile -t owners < <(printf '%s\n' "${owners[@]}" | sort -u)
unnamed="$(comm -23 <(printf '%s\n' "${owners[@]}") <(echo "$depends_names"))"
check "Depends names every package of a library the programs link: ${owners[*]} (not named: ${unnamed:-none})" \
  test -z "$unnamed"
for package in libqt6core6 libqt6network6 libqt6serialport6 libqt6widgets6 libmicrohttpd12 libpcre2-8-0 libssl3; do
  check "Depends names the Qt, libmicrohttpd, PCRE2 and OpenSSL runtime package $package" grep -qxF "$package" <<<"$depends_names"
done

step "man pages"
for program in zub6 zub6-pos zub6-kmc; do
  page="$work/unpacked/usr/share/man/man1/$program.1.gz"
  check "$program.1.gz is gzip" gzip -t "$page"
  man -l "$page" 2>/dev/null | col -b >"$work/$program.man"
  check "man -l $program.1.gz shows its NAME line" grep -qE "^[[:space:]]+$program[[:space:]]+- " "$work/$program.man"
  # Every option of --help is in the page (the page is made from it, so a stale page shows here).
  options="$("$work/unpacked/usr/bin/$program" --help | grep -oE '^ +--[a-z-]+' | tr -d ' ' | sort -u)"
  absent="$(for o in $options; do grep -qF -- "$o" "$work/$program.man" || echo "$o"; done)"
  check "man page of $program lists all $(wc -w <<<"$options") options of its --help (absent: ${absent:-none})" \
    test -n "$options" -a -z "$absent"
done

step "install"
bin="/usr/bin"
if [[ $(id -u) -ne 0 ]]; then
  loud "SKIPPED: dpkg -i and dpkg -r need root; the programs run from the unpacked package instead"
  bin="$work/unpacked/usr/bin"
elif installed || installed python3-zub6; then
  loud "SKIPPED: zub6 or python3-zub6 is already installed on this machine and is left alone; the programs run from the unpacked packages instead"
  bin="$work/unpacked/usr/bin"
else
  dpkg -i "$deb" "$python_deb" >"$work/dpkg-i.log" 2>&1 || { cat "$work/dpkg-i.log"; fail "dpkg -i"; }
  installed_here=1
  check "dpkg -i: the package is installed" installed
  check "dpkg -i: python3-zub6 is installed" installed python3-zub6
  for program in zub6 zub6-pos zub6-kmc zub6-ctl; do
    check "$program on the PATH is /usr/bin/$program" test "$(command -v "$program")" = "/usr/bin/$program"
  done
  if grep -qsE '^path-exclude[= ]+/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    loud "SKIPPED: this machine's dpkg leaves out man pages (/etc/dpkg/dpkg.cfg.d); man zub6 not checked"
  else
    check "man finds the installed page of zub6" test "$(man -w zub6 2>/dev/null)" = /usr/share/man/man1/zub6.1.gz
  fi
fi

step "versions"
commit=""
if command -v git >/dev/null && git -c safe.directory="$root" -C "$root" rev-parse --show-toplevel >/dev/null 2>&1; then
  commit="$(git -c safe.directory="$root" -C "$root" rev-parse --short=12 HEAD)"
fi
for program in zub6 zub6-pos zub6-kmc; do
  shown="$("$bin/$program" --version)"
  if [[ -n "$commit" ]]; then
    check "$program --version: \"$shown\" is version $version at commit $commit" \
      grep -qE "^$program $version \\(commit $commit(, modified)?\\)\$" <<<"$shown"
  else
    check "$program --version: \"$shown\" is version $version" grep -qE "^$program $version( |\$)" <<<"$shown"
  fi
done

step "the module started headless with the example flags, answered by zub6-pos and zub6-kmc"
# The flags of the service's example file, as the unit passes them, with the port left to the system.
flags="$(ZUB6_FLAGS='' && . "$work/unpacked/usr/share/doc/zub6/examples/example.conf" && echo "$ZUB6_FLAGS")"
mkdir "$work/module"
: >"$work/module.out"
(cd "$work/module" && exec "$bin/zub6" --headless $flags --tcp-port 0 >"$work/module.out" 2>"$work/module.err") &
module=$!
port=""
for ((i = 0; i < 100; i++)); do
  port="$(sed -n 's/^Link: TSM500 on TCP 127\.0\.0\.1 port \([0-9]*\)$/\1/p' "$work/module.out" || true)"
  [[ -n "$port" ]] && break
  sleep 0.1
done
if [[ -z "$port" ]]; then
  fail "zub6 $flags did not listen on 127.0.0.1 within 10 s"
  cat "$work/module.out" "$work/module.err"
else
  pass "zub6 --headless $flags --tcp-port 0 listens on 127.0.0.1 port $port"
  pos() { timeout 20 "$bin/zub6-pos" --port "$port" "$@"; }
  check "zub6-pos GL?RS answers GL!RS00" test "$(pos 'GL?RS')" = 'GL!RS00'
  token="$(pos 'SM?VCN01~N600727000000000009~N01~N07~N01~N00~H0100~H000001~')"
  check "zub6-pos SM?VC: a credit token from factory register 1 ($token)" \
    grep -qE '^SM!VC00P[0-9a-f]{17}~P[0-9]{20}~$' <<<"$token"
  (cd "$work" && timeout 60 "$bin/zub6-kmc" --port "$port" --identity-file "$work/module/ZUB6DET.INI" \
    --key 1F2E3D4C5B6A7988,SGC=0000123456,KRN=1 >"$work/kmc.out" 2>&1) || true
  slot="$(sed -n 's/^key load done: slot \(.*\), 1 key(s)$/\1/p' "$work/kmc.out")"
  check "zub6-kmc loads a key into it (slot ${slot:-none})" test -n "$slot"
  [[ -n "$slot" ]] || cat "$work/kmc.out"
  check "SM?KQ reports that slot ACTIVE afterwards" grep -q 'ACTIVE' <<<"$(pos "SM?KQP$slot~")"
  check "its settings files are readable by their owner alone" \
    test "$(stat -c %a "$work/module/ZUB6.INI" "$work/module/ZUB6CONF.INI" | sort -u)" = 600
  kill -TERM "$module"
  code=0
  wait "$module" || code=$?
  module=""
  check "SIGTERM stops it cleanly (exit code $code, \"zub6: stopped\")" \
    test "$code" -eq 0 -a "$(tail -n1 "$work/module.out")" = "zub6: stopped"
fi

step "the pytest examples against the installed packages, nothing else on the path"
# A copy of examples/pytest outside the checkout, Debian's pytest, PATH with the system's folders only: the
# plugin comes from python3-zub6's entry point, zub6 and zub6-kmc from /usr/bin. Without the install, from
# the unpacked packages.
cp -r "$root/examples/pytest" "$work/examples"
if [[ "$bin" == /usr/bin ]]; then
  examples_env=(env -u PYTHONPATH PATH=/usr/sbin:/usr/bin:/sbin:/bin)
else
  examples_env=(env PYTHONPATH="$work/python$dist" PATH="$work/unpacked/usr/bin:/usr/sbin:/usr/bin:/sbin:/bin")
fi
if (cd "$work" && timeout 120 "${examples_env[@]}" /usr/bin/python3 -m pytest -q -p no:cacheprovider examples \
  >"$work/examples.log" 2>&1); then
  pass "pytest examples/pytest: $(tail -n1 "$work/examples.log")"
else
  cat "$work/examples.log"
  fail "pytest examples/pytest"
fi
if [[ "$bin" == /usr/bin ]]; then
  check "zub6-ctl on the PATH answers --version" test "$(zub6-ctl --version)" = "zub6-ctl $version"
fi

step "service unit"
unit="$work/unpacked/usr/lib/systemd/system/zub6@.service"
check "the unit starts the packaged /usr/bin/zub6 headless" grep -qx 'ExecStart=/usr/bin/zub6 --headless $ZUB6_FLAGS' "$unit"
# Room for the default 64 POS connections beside the control plane's and the module's own files.
nofile="$(sed -n 's/^LimitNOFILE=\([0-9]*\)$/\1/p' "$unit")"
check "the unit sets LimitNOFILE=${nofile:-(none)}, at least 1024" test "${nofile:-0}" -ge 1024
if ((installed_here)); then
  check "systemd-analyze verify zub6@bench1.service (the installed unit, its program and man page)" \
    systemd-analyze verify zub6@bench1.service
  # What systemd makes of the unit's hardening, implied settings included: each required measure in force,
  # and the overall exposure (0 locked down, 10 unprotected) no higher than the shipped unit's 2.4.
  security() { LC_ALL=C.UTF-8 systemd-analyze security --offline=yes "$@" zub6@bench1.service; }
  security >"$work/security.log" 2>&1 || true
  exposure_within() { security --threshold="$1" >/dev/null 2>&1; }
  for measure in User=/DynamicUser= UMask= ProtectSystem= PrivateTmp= NoNewPrivileges= ProtectHome= \
    'RestrictAddressFamilies=~AF_PACKET' 'RestrictAddressFamilies=~…' 'CapabilityBoundingSet=~CAP_SYS_ADMIN'; do
    check "systemd-analyze security: $measure in force" grep -qF "✓ $measure " "$work/security.log"
  done
  check "systemd-analyze security: $(grep -o 'exposure level.*' "$work/security.log"), at most 2.4" \
    exposure_within 24
else
  # Not installed: /usr/bin/zub6 is missing, which is all verify may report.
  systemd-analyze verify --man=no "$unit:zub6@bench1.service" >"$work/verify.log" 2>&1 || true
  check "systemd-analyze verify the unpacked unit (only /usr/bin/zub6 is missing)" \
    test -z "$(grep -v 'Command /usr/bin/zub6 is not executable' "$work/verify.log")"
fi

step "links of the manual"
check "README.md and docs/ of the checkout" "$root/scripts/check-links.sh" "$root/README.md" "$root/docs"
check "the manual as the package installs it" "$root/scripts/check-links.sh" "$work/unpacked/usr/share/doc/zub6"

if ((installed_here)); then
  step "remove"
  dpkg -r python3-zub6 zub6 >"$work/dpkg-r.log" 2>&1 || { cat "$work/dpkg-r.log"; fail "dpkg -r"; }
  installed_here=0
  check "dpkg -r: the package is gone" test -z "$(installed && echo yes)"
  check "dpkg -r: python3-zub6 is gone" test -z "$(installed python3-zub6 && echo yes)"
  for path in /usr/bin/zub6 /usr/bin/zub6-pos /usr/bin/zub6-kmc /usr/lib/systemd/system/zub6@.service \
    /usr/share/man/man1/zub6.1.gz /usr/share/doc/zub6 /usr/bin/zub6-ctl "$dist/zub6"; do
    check "dpkg -r removed $path" test ! -e "$path"
  done
  # dpkg remembers a removed package (with maintainer scripts) until it is purged; leave no trace.
  dpkg -P python3-zub6 zub6 >/dev/null 2>&1 || true
fi

finish
