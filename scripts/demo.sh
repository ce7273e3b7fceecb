#!/usr/bin/env bash
# Builds the program and shows its usage text.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target orvandel.command
echo | build/bin/orvandel.command -help
