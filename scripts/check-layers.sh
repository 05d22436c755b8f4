#!/usr/bin/env bash
# Checks the folder order of the sources on every #include (see docs/architecture.md, "The layers"):
#
#   core < store < identity < sts < kmc < link < ui < control
#
# A file under src/ may include only from its own folder and the folders before it; a sub-folder (link/qt,
# ui/window, control/qt) counts with its parent. Everything of src/ is included by its path from src/
# ("store/IniFile.h"). Qt headers (<Q...>, <qt...>) appear only in those three sub-folders, and no Qt-free
# folder includes one of their headers either (Qt would reach it through them). OpenSSL headers appear only
# in src/identity/. app/, tools/, tests/, bench/ and fuzz/ stand above every folder and are not checked,
# except app/ for OpenSSL.
#
#   scripts/check-layers.sh [ROOT]   the tree at ROOT (the repository by default); exit 1 on any breach,
#                                    each printed as file:line: why
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

layers=(core store identity sts kmc link ui control)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
qt_folders="link/qt ui/window control/qt"

order="${layers[*]}"
order="${order// / < }"

# The Qt sub-folder a path under src/ lies in, into $qt ("" for none).
qt_folder_of() {
  local folder
  qt=""
  for folder in $qt_folders; do
    if [[ "$1" == "$folder/"* ]]; then
      qt="$folder"
      return
    fi
  done
}

breaches=0
checked=0
breach() {
  echo "$1: $2"
  breaches=$((breaches + 1))
}

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]+)[">]'

mapfile -t files < <(find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)
for file in "${files[@]}"; do
  checked=$((checked + 1))
  inside="${file#src/}"
  layer="${inside%%/*}"
  if [[ -z "${rank[$layer]+set}" ]]; then
    breach "$file" "src/$layer/ is no layer (${layers[*]})"
    continue
  fi
  qt_folder_of "$inside"
  own_qt="$qt"
  number=0
  while IFS= read -r line || [[ -n "$line" ]]; do
    number=$((number + 1))
    [[ "$line" =~ $include_re ]] || continue
    kind="${BASH_REMATCH[1]}"
    target="${BASH_REMATCH[2]}"
    where="$file:$number"
    if [[ "$kind" == "<" ]]; then
      if [[ "$target" == Q* || "$target" == qt* ]] && [[ -z "$own_qt" ]]; then
        breach "$where" "Qt header <$target> in the Qt-free src/$layer/ (Qt only in ${qt_folders// /, })"
      fi
      if [[ "$target" == openssl/* && "$layer" != identity ]]; then
        breach "$where" "OpenSSL header <$target> outside src/identity/"
      fi
      continue
    fi
    target_layer="${target%%/*}"
    if [[ "$target" != */* || -z "${rank[$target_layer]+set}" ]]; then
      breach "$where" "\"$target\" is not a header of a layer (include it by its path from src/)"
      continue
    fi
    if ((rank[$target_layer] > rank[$layer])); then
      breach "$where" "src/$layer/ includes \"$target\" from src/$target_layer/, a layer above it"
      continue
    fi
    qt_folder_of "$target"
    if [[ -n "$qt" && -z "$own_qt" ]]; then
      breach "$where" "the Qt-free src/$layer/ includes \"$target\" from src/$qt/, which uses Qt"
    fi
  done <"$file"
done

# The executable may use Qt but, like the rest of the module, reaches OpenSSL only through src/identity/.
if [[ -d app ]]; then
  while IFS=: read -r file number _; do
    breach "$file:$number" "OpenSSL header outside src/identity/"
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<openssl/' app || true)
fi

if ((breaches)); then
  echo "check-layers: $breaches include(s) break the folder order $order" >&2
  exit 1
fi
echo "check-layers: $checked files under src/ keep the order $order; Qt only in ${qt_folders// /, }"
