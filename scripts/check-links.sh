#!/usr/bin/env bash
# Checks the links of Markdown files: every relative link and image names a file or folder that exists,
# and every #anchor names a heading of its page. Web links (http:, https:, mailto:) are not followed.
# Links inside code (fenced blocks, indented blocks, `spans`) are not links and are skipped.
#
#   scripts/check-links.sh [FILE.md|DIR]...     default: README.md and docs/ of this checkout
#
# Prints each broken link as FILE:LINE: TARGET (reason); exit status 1 if there is one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
(($#)) || set -- "$root/README.md" "$root/docs"

files=()
for arg in "$@"; do
  if [[ -d "$arg" ]]; then
    mapfile -t -O "${#files[@]}" files < <(find "$arg" -name '*.md' | sort)
  elif [[ -f "$arg" ]]; then
    files+=("$arg")
  else
    echo "check-links.sh: no such file or folder: $arg" >&2
    exit 2
  fi
done

# The anchors of a page's headings, as web renderers make them: lower case, punctuation dropped, blanks
# turned into hyphens.
anchors() {
  awk '/^```/ { code = !code; next } !code && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed -e 's/[^[:alnum:] _-]//g' -e 's/ /-/g'
}

# FILE<TAB>LINE<TAB>TARGET for every link and image of a page, code left out.
links() {
  awk '
    /^```/ { code = !code; next }
    code || /^(    |\t)/ { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^) ]+( "[^"]*")?\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        sub(/ ".*/, "", target)
        print FILENAME "\t" FNR "\t" target
        line = substr(line, RSTART + RLENGTH)
      }
      if (match(line, /^\[[^]]+\]: +[^ ]+/)) {
        target = line
        sub(/^\[[^]]+\]: +/, "", target)
        sub(/ .*/, "", target)
        print FILENAME "\t" FNR "\t" target
      }
    }' "$1"
}

broken=0
checked=0
for file in "${files[@]}"; do
  dir="$(dirname "$file")"
  while IFS=$'\t' read -r name line target; do
    checked=$((checked + 1))
    case "$target" in
      http://* | https://* | mailto:*) continue ;;
    esac
    path="${target%%#*}"
    anchor=""
    [[ "$target" == *#* ]] && anchor="${target#*#}"
    page="$file"
    if [[ -n "$path" ]]; then
      page="$dir/$path"
      if [[ ! -e "$page" ]]; then
        echo "$name:$line: $target (no such file)"
        broken=$((broken + 1))
        continue
      fi
    fi
    if [[ -n "$anchor" ]]; then
      if [[ ! -f "$page" || "$page" != *.md ]] || ! anchors "$page" | grep -qxF -- "$anchor"; then
        echo "$name:$line: $target (no heading with that anchor)"
        broken=$((broken + 1))
      fi
    fi
  done < <(links "$file")
done

echo "check-links: ${#files[@]} pages, $checked links, $broken broken"
((broken == 0))
