#!/usr/bin/env bash
# What a large result costs: the application Tests.Big returns a text of n
# characters ("x" n times), which the runner writes to its result file, in
# single-run mode (-out) and in apprunner mode (the result file of a result
# too large for the shared block), against the stand-in over TLS on loopback.
# Beside it, in the same run, node writes the same text with fs.writeFileSync.
# For each size and mode it prints the runner's time and its peak memory
# above its own baseline (the peak of the trivial application Tests.Text in
# the same mode), each as a ratio: time to node's time (goal: at most 1.5),
# memory to the result's size (goal: at most 2).
#
#   bench/large_result/large_result.sh [--smoke] [--sizes "50 500"] [--runner PATH] [--parent PATH]
#
# Sizes are in millions of characters (50 and 500 by default). --smoke runs
# one result of 1 million characters and gives no verdict. The runner
# defaults to build/bin/orvandel.command, the test parent of the apprunner
# mode to build/bin/apprunner_parent. Run it under `taskset -c 0,1` for the
# figures on two cores.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)

smoke=0
sizes="50 500"
runner="$repo/build/bin/orvandel.command"
parent="$repo/build/bin/apprunner_parent"
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --sizes) sizes=$2; shift ;;
    --runner) runner=$2; shift ;;
    --parent) parent=$2; shift ;;
    *) echo "usage: $0 [--smoke] [--sizes \"50 500\"] [--runner PATH] [--parent PATH]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$smoke" = 1 ]; then sizes=1; fi
for tool in node python3 openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$runner" ] || { echo "no runner at $runner" >&2; exit 1; }
[ -x "$parent" ] || { echo "no test parent at $parent" >&2; exit 1; }

source "$repo/bench/standin_session.sh"

python3 "$repo/bench/large_result/measure.py" --work "$work" --runner "$runner" \
  --parent "$parent" --host "localhost:$standin_port" --sizes "$sizes" --smoke "$smoke"
