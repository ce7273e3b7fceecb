#!/usr/bin/env bash
# What copies of freshly read rows cost: the application Tests.Copies reads
# n rows of a class of nine fields and times, over all of them, reading
# every field, JSON.stringify, and a copy by spread, by Object.assign and by
# Object.entries, against the stand-in over TLS on loopback. Prints the
# times and each copy's time as a ratio to JSON.stringify's (the goal: at
# most 5). A copy reads each value once, as JSON.stringify does, and asks
# the server nothing; beyond that, the engine asks each native member of
# the record (its state and links, some forty) for its value to learn that
# it is not enumerable.
#
#   bench/row_copies/row_copies.sh [--smoke] [--rows N] [--runner PATH]
#
# Rows default to 3000. --smoke reads 50 and gives no verdict. The runner
# defaults to build/bin/orvandel.command. Run it under `taskset -c 0,1` for
# the figures on two cores.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)

smoke=0
rows=3000
runner="$repo/build/bin/orvandel.command"
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --rows) rows=$2; shift ;;
    --runner) runner=$2; shift ;;
    *) echo "usage: $0 [--smoke] [--rows N] [--runner PATH]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$smoke" = 1 ]; then rows=50; fi
case "$rows" in '' | *[!0-9]* | 0) echo "--rows needs a positive number" >&2; exit 2 ;; esac
for tool in python3 openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$runner" ] || { echo "no runner at $runner" >&2; exit 1; }

make_seed() {
  python3 "$repo/bench/row_copies/make_seed.py" --source "$repo/tests/fixtures/runner_queries/seed" \
    --target "$1" --rows "$rows"
}
source "$repo/bench/standin_session.sh"

if ! "$runner" -host "localhost:$standin_port" -user demo -app Tests.Copies \
  -out "$work/result.json" -n "$rows" </dev/null >"$work/run.log" 2>&1; then
  cat "$work/run.log" >&2
  [ -f "$work/result.error" ] && tail -c +4 "$work/result.error" >&2
  echo "row_copies: the run of Tests.Copies failed" >&2
  exit 1
fi
python3 - "$work/result.json" "$smoke" <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8-sig") as file:
    times = json.load(file)
smoke = sys.argv[2] == "1"
rows = times["rows"]
print(f"rows: {rows}")
for name in ("getters", "stringify", "spread", "assign", "entries"):
    print(f"{name:10s} {times[name]:9.1f} ms  {times[name] * 1000 / rows:8.1f} us/row")
if smoke:
    sys.exit(0)
failed = False
for name in ("spread", "assign", "entries"):
    ratio = times[name] / times["stringify"]
    verdict = "ok" if ratio <= 5 else "ABOVE GOAL"
    failed |= ratio > 5
    print(f"{name} / stringify: {ratio:.2f} (goal: at most 5) {verdict}")
sys.exit(1 if failed else 0)
PY
