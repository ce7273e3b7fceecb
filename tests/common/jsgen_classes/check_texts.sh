#!/usr/bin/env bash
# Hands the golden texts of the data classes to their real readers: node
# parses every module text as an ES module and every plain text as a script
# (all in one node process, as `node --check` parses each: parse_texts.js);
# TypeScript's compiler checks all declarations together with a stub of the
# prelude's declarations, and a script that uses them. The texts equal what the generators write (the
# golden test compares them byte for byte).
set -euo pipefail
fixtures="$1"
shopt -s nullglob
modules=("$fixtures"/*.mjs)
scripts=("$fixtures"/*.js)
declarations=("$fixtures"/*.d.ts)
if (( ${#modules[@]} == 0 || ${#scripts[@]} == 0 || ${#declarations[@]} < 2 )); then
  echo "no texts under $fixtures" >&2
  exit 1
fi
here=$(dirname "$0")
if ! node --experimental-vm-modules --no-warnings "$here/parse_texts.js" \
       "${modules[@]}" "${scripts[@]}"; then
  # node's own report of the texts that do not parse: the line and the column.
  for file in "${modules[@]}" "${scripts[@]}"; do
    node --check "$file" || true
  done
  exit 1
fi
# usage-check.ts uses the modules as a script would.
tsc --noEmit --strict --target es2020 --lib es2020 --module es2020 \
  "${declarations[@]}" "$fixtures/usage-check.ts"
echo "checked ${#modules[@]} modules, ${#scripts[@]} scripts, ${#declarations[@]} declaration files"
