#!/usr/bin/env bash
# What a command of the apprunner mode costs, and whether the runner's memory
# stays flat over many: the test parent (apprunner_parent) drives a runner
# against the stand-in over TLS on loopback, sending Tests.Text with
# NeedResult (the application cached after its first command).
#
# Prints the cost of the first command and the cost per command over the next
# 401 (goal: at most 10 ms on a loaded machine); then, after the first 1,000
# commands, the growth of the runner's peak resident memory per command over
# the next 20,000 (goal: at most 0.5 KiB) and the cost per command in the
# first and the last thousand of them (the cost must not rise). The same
# growth and costs follow for a second runner whose commands all fail
# (Tests.Throw with NeedResult and NeedError), for a third whose commands
# each leave a load that never ends (Tests.Orphans), and for a fourth whose
# commands each leave an async close handler that settles after the command
# (Tests.Closes).
#
#   bench/apprunner/apprunner.sh [--smoke] [--commands N] [--runner PATH] [--parent PATH]
#
# --commands sets the 20,000; --smoke sends a few commands and gives no
# verdict. The runner defaults to build/bin/orvandel.command, the test parent
# to build/bin/apprunner_parent. Run it under `taskset -c 0,1` for the figures
# on two cores.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)

smoke=0
commands=20000
runner="$repo/build/bin/orvandel.command"
parent="$repo/build/bin/apprunner_parent"
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --commands) commands=$2; shift ;;
    --runner) runner=$2; shift ;;
    --parent) parent=$2; shift ;;
    *) echo "usage: $0 [--smoke] [--commands N] [--runner PATH] [--parent PATH]" >&2; exit 2 ;;
  esac
  shift
done
case "$commands" in '' | *[!0-9]* | 0) echo "--commands needs a positive number" >&2; exit 2 ;; esac
for tool in python3 openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$runner" ] || { echo "no runner at $runner" >&2; exit 1; }
[ -x "$parent" ] || { echo "no test parent at $parent" >&2; exit 1; }

source "$repo/bench/standin_session.sh"

python3 "$repo/bench/apprunner/drive.py" --runner "$runner" --parent "$parent" \
  --host "localhost:$standin_port" --commands "$commands" --smoke "$smoke"
