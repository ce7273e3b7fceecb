#!/usr/bin/env bash
# Compiles declaration texts with TypeScript's compiler.
#
#   tsc_check.sh <jsgen_prelude fixtures>
#     the base types, and the collection typings inside the class they are
#     written for; names that other declaration texts define are declared
#     here as stubs.
#   tsc_check.sh --declarations <types.d.ts> [<file.ts> ...]
#     a whole declarations file on its own, with the given scripts that use
#     it; tsc's findings go to standard output.
set -euo pipefail
flags=(--noEmit --strict --target es2020 --lib es2020)

if [[ "${1:-}" == "--declarations" ]]; then
  shift
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # tsc takes a declarations file by its ".d.ts" name only.
  cp "$1" "$work/types.d.ts"
  shift
  tsc "${flags[@]}" "$work/types.d.ts" "$@"
  exit
fi

fixtures="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/stubs.d.ts" <<'STUBS'
declare class AttributeSpace {}
declare class Attribute {}
declare class AttributeValueArray {}
declare class __record { readonly id: string }
STUBS
{
  echo 'declare class __records {'
  cat "$fixtures/collection_typings.txt"
  echo '}'
} > "$work/collection.d.ts"

tsc --noEmit --strict --lib es2020 \
  "$work/stubs.d.ts" "$fixtures/base_types.d.ts" "$work/collection.d.ts"
