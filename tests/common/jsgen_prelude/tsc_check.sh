#!/usr/bin/env bash
# Compiles the generated declaration texts with TypeScript's compiler: the
# base types, and the collection typings inside the class they are written
# for. Names that other declaration texts define are declared here as stubs.
set -euo pipefail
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
