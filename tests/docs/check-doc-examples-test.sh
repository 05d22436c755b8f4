#!/usr/bin/env bash
# scripts/check-doc-examples.sh against a tiny tree: a page that shows its example file as it is passes;
# each row of the table changes one thing in a fresh copy and expects the check to pass or to fail saying
# why.
#
#   check-doc-examples-test.sh CHECK_SCRIPT
set -euo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

base="$work/base"
mkdir -p "$base/docs/examples"
printf '%s\n' 'int Answer() {' '    return 42;' '}' >"$base/docs/examples/Answer.cpp"
printf '%s\n' '# A page' '' '1. **Step.** The function:' '' \
  '   <!-- example: docs/examples/Answer.cpp -->' '   ```cpp' '   int Answer() {' '       return 42;' '   }' \
  '   ```' '' 'The end.' >"$base/docs/page.md"

# Each case is a sed script run on one file of the copy (empty: none), the outcome, and what a failure says.
# expect | file | sed script | what the failure says
cases=(
  'pass|||'
  'pass|docs/page.md|s/^   //|'
  'fail|docs/page.md|s/return 42/return 41/|docs/page.md:5: the code block differs from docs/examples/Answer.cpp'
  'fail|docs/examples/Answer.cpp|s/42/43/|docs/page.md:5: the code block differs from docs/examples/Answer.cpp'
  'fail|docs/examples/Answer.cpp|$a\// one more line|the code block differs'
  'fail|docs/page.md|s/Answer.cpp -->/Other.cpp -->/|docs/page.md:5: the example names docs/examples/Other.cpp, which does not exist'
  'fail|docs/page.md|s/Answer.cpp -->/Other.cpp -->/|docs/examples/Answer.cpp: no page shows this example'
  'fail|docs/page.md|6d|docs/page.md:5: no code block follows the mark of docs/examples/Answer.cpp'
  'fail|docs/page.md|10,$d|docs/page.md:5: the code block of docs/examples/Answer.cpp is not closed'
  'fail|docs/page.md|8s/^ *//|docs/page.md:5: a line of the code block of docs/examples/Answer.cpp stands left of its fence'
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r expect file script says <<<"$row"
  tree="$work/case"
  rm -rf "$tree"
  cp -r "$base" "$tree"
  [[ -n "$file" ]] && sed -i "$script" "$tree/$file"
  status=0
  output="$("$check" "$tree" 2>&1)" || status=$?
  if [[ "$expect" == pass && $status -ne 0 ]]; then
    echo "FAILED: $file '$script' should pass, the check said:"$'\n'"$output"
    failures=$((failures + 1))
  elif [[ "$expect" == fail && ($status -eq 0 || "$output" != *"$says"*) ]]; then
    echo "FAILED: $file '$script' should fail with '$says' (exit $status):"$'\n'"$output"
    failures=$((failures + 1))
  else
    echo "ok: $expect  $file '$script'"
  fi
done
((failures == 0)) || { echo "$failures case(s) failed"; exit 1; }
