#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   scripts/test.sh              Release build in build/
#   scripts/test.sh --sanitize   ASan+UBSan build in build-sanitize/
#   scripts/test.sh --repeat N   the suite N times in a row, stopping at the
#                                first failure (with --sanitize: after it)
# Further arguments go to ctest (for example -R '^rtl_').
#
# A whole run (no --sanitize, no --repeat, no ctest arguments) then compiles
# the tree with clang as well (build-clang/, unoptimised: only the compile is
# checked, warnings as errors) and fuzzes every reader of peer input for 10
# seconds (scripts/fuzz.sh), so that neither compiler nor the fuzz targets
# break unnoticed.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
whole_run=1
cmake_args=(-DCMAKE_BUILD_TYPE=Release -DORV_WERROR=ON)
repeat=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  whole_run=0
  build_dir=build-sanitize
  cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=ON -DORV_BENCHMARKS=OFF)
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
fi

if [ "${1:-}" = "--repeat" ]; then
  if ! [[ "${2:-}" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/test.sh [--sanitize] [--repeat N] [ctest arguments]" >&2
    exit 2
  fi
  whole_run=0
  repeat=(--repeat "until-fail:$2")
  shift 2
fi

bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}"
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "${repeat[@]}" "$@"

if [ "$whole_run" -eq 1 ] && [ $# -eq 0 ]; then
  clang_start=$SECONDS
  CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DORV_WERROR=ON >/dev/null
  cmake --build build-clang -j "$jobs"
  fuzz_start=$SECONDS
  JOBS=$jobs bash scripts/fuzz.sh 10
  echo "test.sh: the clang compile took $((fuzz_start - clang_start)) s," \
       "the fuzz build and run $((SECONDS - fuzz_start)) s"
fi
