#!/usr/bin/env bash
# Checks that the manual's example code is the code that is built: a code block marked with the file it
# shows must hold that file's text exactly, and every file under docs/examples/ must be shown somewhere.
# The mark is an HTML comment on the line before the block (invisible on the rendered page); the block may
# be indented as the list item around it is, and that indent is not part of the text:
#
#   <!-- example: docs/examples/VersionCommand.cpp -->
#   ```cpp
#   ...the file's text...
#   ```
#
# The example files themselves are compiled and run by tests/docs.
#
#   scripts/check-doc-examples.sh [ROOT]   README.md and docs/*.md of the tree at ROOT (the repository by
#                                          default); exit 1 on any difference, each printed as file:line: why
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The lines of the block that opens on line $2 of page $1, without the fence's indent. Exit 2: no fence on
# that line; 3: the block is not closed; 4: a line stands left of the fence's indent.
block_after() {
  awk -v start="$2" '
    BEGIN { status = 3 }
    NR < start { next }
    NR == start {
      if (match($0, /^ *```/)) { indent = RLENGTH - 3; pad = substr($0, 1, indent); next }
      status = 2; exit
    }
    {
      if (substr($0, 1, indent) == pad && substr($0, indent + 1) ~ /^```[ \t]*$/) { status = 0; exit }
      if ($0 == "") { print ""; next }
      if (substr($0, 1, indent) != pad) { status = 4; exit }
      print substr($0, indent + 1)
    }
    END { exit status }
  ' "$1"
}

problems=0
problem() {
  echo "$1: $2" >&2
  problems=$((problems + 1))
}

pages=()
[[ -f README.md ]] && pages+=(README.md)
if [[ -d docs ]]; then
  while IFS= read -r page; do pages+=("$page"); done < <(find docs -name '*.md' | sort)
fi

declare -A shown
checked=0
for page in "${pages[@]}"; do
  while IFS=: read -r line file; do
    shown[$file]=1
    if [[ ! -f "$file" ]]; then
      problem "$page:$line" "the example names $file, which does not exist"
      continue
    fi
    status=0
    block_after "$page" $((line + 1)) >"$work/block" || status=$?
    case $status in
      0) ;;
      2) problem "$page:$line" "no code block follows the mark of $file" && continue ;;
      3) problem "$page:$line" "the code block of $file is not closed" && continue ;;
      *) problem "$page:$line" "a line of the code block of $file stands left of its fence" && continue ;;
    esac
    checked=$((checked + 1))
    if ! diff -u --label "$file" --label "$page:$((line + 2))" "$file" "$work/block" >"$work/diff"; then
      problem "$page:$line" "the code block differs from $file:"$'\n'"$(sed 's/^/    /' "$work/diff")"
    fi
  done < <(awk '/^ *<!-- example: [^ ]+ -->[ \t]*$/ {
      file = $0; sub(/^ *<!-- example: /, "", file); sub(/ -->[ \t]*$/, "", file); print NR ":" file
    }' "$page")
done

if [[ -d docs/examples ]]; then
  while IFS= read -r file; do
    [[ -n "${shown[$file]+set}" ]] || problem "$file" "no page shows this example (mark its code block)"
  done < <(find docs/examples -type f | sort)
fi

if ((problems)); then
  echo "check-doc-examples: $problems problem(s)" >&2
  exit 1
fi
echo "check-doc-examples: $checked code block(s) show their files as they are"
