#!/usr/bin/env bash
# Fuzzes every reader of peer input for SECONDS seconds each (default 60):
# builds the targets of tests/fuzz/ as libFuzzer programs with clang
# (ORV_FUZZ=ON, AddressSanitizer and UBSan) in build-fuzz/, seeds each with
# tests/fuzz/corpus/<target>/ and the fixtures seeds.txt names, and runs it;
# JOBS targets (default 3) run at once, each on one core.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. scripts/fuzz.sh 30 tdata_json
#   scripts/fuzz.sh --build-only               builds the targets, runs none
#
# New inputs land in build-fuzz/fuzz-corpus/<target>/, faults in
# build-fuzz/fuzz-artifacts/. An input that found a fault belongs in
# tests/fuzz/corpus/<target>/ once fixed: `ctest -R fuzz_corpus` replays it
# with every build. Needs clang and libFuzzer (Debian: clang libfuzzer-14-dev).
set -euo pipefail

build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! command -v clang++ >/dev/null ||
   ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "fuzz.sh: clang++ with libFuzzer is needed (apt-get install clang libfuzzer-14-dev);" \
       "without it, ctest -R fuzz_corpus replays the corpus" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORV_FUZZ=ON -DORV_BENCHMARKS=OFF -DORV_UNITY_LIBS=OFF >/dev/null

if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(cd "$root/tests/fuzz" && ls fuzz_*.cc | sed 's/^fuzz_//; s/\.cc$//' |
                       grep -vx -e corpus_main -e limits)
fi
cmake --build "$build" -j "${JOBS:-3}" --target "${names[@]/#/fuzz_}"
[ "$build_only" -eq 0 ] || exit 0

# Fuzzes one target; its output goes to build-fuzz/fuzz-logs/<target>.log.
fuzz_one() {
  local name=$1
  local work=$build/fuzz-corpus/$name
  local seeds=$build/fuzz-seeds/$name
  mkdir -p "$work" "$seeds" "$build/fuzz-artifacts"
  [ -d "$root/tests/fuzz/corpus/$name" ] && cp -f "$root/tests/fuzz/corpus/$name"/* "$seeds"/
  while read -r target pattern; do
    [ "$target" = "$name" ] || continue
    cp -f "$root/tests/fixtures"/$pattern "$seeds"/ 2>/dev/null || true
  done < <(grep -v '^#' "$root/tests/fuzz/seeds.txt")
  "$build/bin/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" "$seeds" >"$logs/$name.log" 2>&1
}

# Each fuzzer runs on one core: as many run at once as there are jobs. A
# target's output is printed when it ends (all of it when it failed).
logs=$build/fuzz-logs
rm -rf "$logs"
mkdir -p "$logs"
declare -A running=()
passed=0
failed=0
# Waits for one fuzzer to end and counts it.
reap() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local name=${running[$pid]}
  unset "running[$pid]"
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "== $name ($seconds s): passed ($(grep -E '^Done [0-9]+ runs' "$logs/$name.log" || echo done))"
  else
    failed=$((failed + 1))
    echo "== $name ($seconds s): FAILED (exit $status)"
    cat "$logs/$name.log"
  fi
}
for name in "${names[@]}"; do
  while [ "${#running[@]}" -ge "${JOBS:-3}" ]; do reap; done
  fuzz_one "$name" &
  running[$!]=$name
done
while [ "${#running[@]}" -gt 0 ]; do reap; done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
