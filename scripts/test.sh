#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   scripts/test.sh              Release build in build/
#   scripts/test.sh --sanitize   ASan+UBSan build in build-sanitize/
#   scripts/test.sh --repeat N   the suite N times in a row, stopping at the
#                                first failure (with --sanitize: after it)
# Further arguments go to ctest (for example -R '^rtl_').
# JOBS=N in the environment sets the parallel jobs (default: every core).
#
# A whole run (no --sanitize, no --repeat, no ctest arguments) then runs the
# whole suite once more in the ASan+UBSan build (build-sanitize/, leak checks
# on), which clang compiles with warnings as errors: so both compilers see
# every source. It then fuzzes every
# reader of peer input for 10 seconds (scripts/fuzz.sh), so that no memory or
# undefined-behaviour fault, neither compiler and none of the fuzz targets
# break unnoticed. The sanitizer build runs beside the Release tests, the
# fuzz build beside the sanitizer build's tests, each at the lowest priority.
# It prints how long each step took.
#
# The sanitizer build links each layer of src/ as one shared library
# (ORV_SHARED_LIBS): its test programs stay small and link quickly. There
# every report ends the process that made it, so the test fails; UBSan's
# with exit code 77, which no program of the project uses. Every report
# (AddressSanitizer's, LeakSanitizer's and UBSan's) is also written to
# build-sanitize/sanitizer-reports/ (of test processes and the programs they
# start alike, whatever their output goes to, whatever exit a test expects of
# them): the run fails when one is there, and prints it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler-cache hits across clones of the tree in other folders.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

release_args=(-DCMAKE_BUILD_TYPE=Release -DORV_WERROR=ON)
# clang's sanitizers check what g++'s do, it compiles faster, and this build
# is the tree's clang compile: benchmarks included, warnings as errors.
sanitize_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=ON -DORV_SHARED_LIBS=ON
               -DORV_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
sanitize_dir=build-sanitize
reports_dir=$PWD/$sanitize_dir/sanitizer-reports

# The sanitizers' settings for the processes that follow; settings the
# caller exported stay, and what makes every report end its process and
# land in the report folder is added after them (a later setting wins).
sanitizer_settings() {
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:abort_on_error=1:log_path=$reports_dir/asan"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}:halt_on_error=1:exitcode=77:log_path=$reports_dir/ubsan"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
}

# Runs ctest in the sanitizer build (the arguments go to it); fails when it
# fails or when any process left a report.
sanitized_ctest() {
  rm -rf "$reports_dir"
  mkdir -p "$reports_dir"
  local status=0
  ctest --test-dir "$sanitize_dir" --output-on-failure -j "$jobs" "$@" || status=$?
  # A report names its sanitizer's error (UBSan's: "runtime error"); other
  # notes the runtime may write there are no fault.
  local reports
  reports=$(grep -lE 'ERROR: [A-Za-z]+Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer' \
              -r "$reports_dir" || true)
  if [ -n "$reports" ]; then
    for report in $reports; do
      echo "=== sanitizer report $report"
      cat "$report"
    done
    echo "test.sh: the sanitizers reported faults (above; kept in $reports_dir)" >&2
    status=1
  fi
  return "$status"
}

build_dir=build
cmake_args=("${release_args[@]}")
sanitize=0
whole_run=1
repeat=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  whole_run=0
  sanitize=1
  build_dir=$sanitize_dir
  cmake_args=("${sanitize_args[@]}")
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
[ $# -eq 0 ] || whole_run=0

bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
step_start=$SECONDS
# Prints how long the step that ends now took.
step_took() {
  echo "test.sh: $1 took $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

# A step that runs beside the next one, in the background, its output kept
# in a file and printed when it ends (beside_wait); one at a time.
beside_name=""
beside_pid=""
beside_log=""
beside_start=0
beside() {
  beside_name=$1
  shift
  beside_log=$(mktemp)
  beside_start=$SECONDS
  # A process group of its own (not a session: the scheduler would weigh a
  # session of its own as much as the tests, whatever its priority).
  set -m
  "$@" >"$beside_log" 2>&1 &
  beside_pid=$!
  set +m
}
# Waits for the step beside, prints its output and time; a failed one ends
# the run.
beside_wait() {
  local status=0
  wait "$beside_pid" || status=$?
  cat "$beside_log"
  rm -f "$beside_log"
  beside_pid=""
  echo "test.sh: $beside_name took $((SECONDS - beside_start)) s (beside the test run)"
  step_start=$SECONDS
  if [ "$status" -ne 0 ]; then
    echo "test.sh: $beside_name failed" >&2
    exit "$status"
  fi
}
# An ended run ends the step beside too.
trap '[ -z "$beside_pid" ] || kill -- "-$beside_pid" 2>/dev/null || true' EXIT

cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}"
cmake --build "$build_dir" -j "$jobs"
step_took "the build in $build_dir"
tests_status=0

if [ "$whole_run" -eq 1 ]; then
  # The next build runs beside each test run, at the lowest priority: the
  # tests leave the cores idle while they wait on the stand-in and the
  # programs they start, and the build takes only that idle time, so the
  # tests run as on an otherwise idle machine.
  cmake -S . -B "$sanitize_dir" -G Ninja "${sanitize_args[@]}" >/dev/null
  beside "the sanitizer build" nice -n 19 cmake --build "$sanitize_dir" -j "$jobs"
fi
if [ "$sanitize" -eq 1 ]; then
  sanitizer_settings
  sanitized_ctest "${repeat[@]}" "$@" || tests_status=$?
else
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "${repeat[@]}" "$@" ||
    tests_status=$?
fi
step_took "the test run"
if [ "$whole_run" -eq 0 ]; then
  exit "$tests_status"
fi
# A failed test run ends the run at once (the trap ends the build beside).
[ "$tests_status" -eq 0 ] || exit "$tests_status"
beside_wait

# The fuzz targets' build runs beside the sanitizer build's test run.
beside "the fuzz build" nice -n 19 env JOBS="$jobs" bash scripts/fuzz.sh --build-only
# In a subshell: the fuzz targets below keep their reports on the terminal.
(sanitizer_settings && sanitized_ctest) || tests_status=$?
step_took "the sanitizer test run"
[ "$tests_status" -eq 0 ] || exit "$tests_status"
beside_wait

JOBS=$jobs bash scripts/fuzz.sh 10
step_took "the fuzz run"
echo "test.sh: the whole run took $SECONDS s"
