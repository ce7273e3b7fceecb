#!/usr/bin/env bash
# What a run of the runner costs beyond starting node itself: the runner runs
# the trivial application Tests.Text end to end against the stand-in over TLS
# on loopback (the local cache filled by one run first), paired run by run
# with `node -e 0` under hyperfine. Prints the medians of both, and the
# median of the pairs' differences, in CPU time (user + system) and wall
# time, then the median peak memory of both, and where the runner's time
# goes: the medians of its phases (process start and linking, node's
# bootstrap, login, provisioning, module compile, the application,
# teardown), which the runner reports when ORVANDEL_RUN_PHASES is set.
#
#   bench/runner_start/runner_start.sh [--smoke] [--pairs N] [--runner PATH]
#
# --smoke runs each program once and gives no verdict: it shows that the
# benchmark still works, not how fast anything is. The runner defaults to
# build/bin/orvandel.command. Run it under `taskset -c 0,1` for the figure on
# two cores.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)

smoke=0
pairs=15
runner="$repo/build/bin/orvandel.command"
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --pairs) pairs=$2; shift ;;
    --runner) runner=$2; shift ;;
    *) echo "usage: $0 [--smoke] [--pairs N] [--runner PATH]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$smoke" = 1 ]; then pairs=1; fi
case "$pairs" in '' | *[!0-9]* | 0) echo "--pairs needs a positive number" >&2; exit 2 ;; esac
for tool in hyperfine node python3 openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done
[ -x "$runner" ] || { echo "no runner at $runner" >&2; exit 1; }
node=$(command -v node)

# Both programs run in the environment the shared session sets up: a home
# of the runner's own, trusting the test CA, the password in the environment.
source "$repo/bench/standin_session.sh"
runner_command="$runner -host localhost:$standin_port -user demo -app Tests.Text -out $work/result.json"
node_command="$node -e 0"

# The first run fills the local cache; it must succeed.
if ! $runner_command </dev/null >"$work/first-run.log" 2>&1; then
  cat "$work/first-run.log" >&2
  [ -f "$work/result.error" ] && tail -c +4 "$work/result.error" >&2
  echo "runner_start: the first run of the runner failed" >&2
  exit 1
fi

# One hyperfine call per pair, the order alternating, so that both programs
# of a pair meet the same load.
for i in $(seq 1 "$pairs"); do
  if [ $((i % 2)) = 1 ]; then
    order=("$runner_command" "$node_command")
  else
    order=("$node_command" "$runner_command")
  fi
  hyperfine --shell=none --runs 1 --style none --export-json "$work/pair-$i.json" \
    "${order[@]}" </dev/null >/dev/null
done

python3 - "$work" "$pairs" "$smoke" "$runner_command" "$node_command" <<'PY'
import json, os, statistics, subprocess, sys, time

work, pairs, smoke, runner_command, node_command = sys.argv[1:6]
pairs, smoke = int(pairs), smoke == "1"

def figures(path):
    """{command: (cpu seconds, wall seconds)} of one pair."""
    results = json.load(open(path))["results"]
    return {r["command"]: (r["user"] + r["system"], r["times"][0]) for r in results}

cpu, wall = {"runner": [], "node": []}, {"runner": [], "node": []}
for i in range(1, pairs + 1):
    pair = figures(os.path.join(work, f"pair-{i}.json"))
    for name, command in (("runner", runner_command), ("node", node_command)):
        cpu[name].append(pair[command][0])
        wall[name].append(pair[command][1])

def peak_memory(command):
    """The peak resident memory of one run, in MiB."""
    with open(os.devnull, "rb+") as null:
        process = subprocess.Popen(command.split(), stdin=null, stdout=null, stderr=null)
        _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"runner_start: {command.split()[0]} failed")
    return usage.ru_maxrss / 1024

memory = {"runner": [], "node": []}
for _ in range(1 if smoke else 5):
    memory["runner"].append(peak_memory(runner_command))
    memory["node"].append(peak_memory(node_command))

PHASES = (("process-start", "process start and linking"), ("node-bootstrap", "node's bootstrap"),
          ("login", "login"), ("provisioning", "provisioning"),
          ("module-compile", "module compile"), ("application", "the application"),
          ("teardown", "teardown"))

def phase_run(command):
    """{phase: (cpu ms, wall ms)} of one run of the runner. What the runner
    cannot see of its own end (static destructors, the exit) goes to
    teardown, so that the phases add up to the run's whole time."""
    with open(os.devnull, "rb+") as null:
        env = dict(os.environ, ORVANDEL_RUN_PHASES=str(time.monotonic_ns()))
        process = subprocess.Popen(command.split(), stdin=null, stdout=null,
                                   stderr=subprocess.PIPE, env=env)
        started = int(env["ORVANDEL_RUN_PHASES"])
        report = process.stderr.read().decode(errors="replace")
        _, status, usage = os.wait4(process.pid, 0)
        wall = (time.monotonic_ns() - started) / 1e6
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("runner_start: the runner failed in a phase run")
    phases = {}
    for line in report.splitlines():
        fields = line.split()
        if len(fields) == 7 and fields[:2] == ["run", "phase"]:
            phases[fields[2]] = (float(fields[4]), float(fields[6]))
    if set(phases) != {name for name, _ in PHASES}:
        return None  # a runner that does not report its phases (an older build)
    cpu = (usage.ru_utime + usage.ru_stime) * 1000
    cpu_rest = cpu - sum(c for c, _ in phases.values())
    wall_rest = wall - sum(w for _, w in phases.values())
    c, w = phases["teardown"]
    phases["teardown"] = (c + max(cpu_rest, 0.0), w + max(wall_rest, 0.0))
    return phases

def median_ms(values):
    return statistics.median(values) * 1000

def row(label, series, unit, scale):
    runner = statistics.median(series["runner"]) * scale
    node = statistics.median(series["node"]) * scale
    difference = statistics.median(r - n for r, n in zip(series["runner"], series["node"])) * scale
    print(f"{label:<12} runner {runner:8.1f} {unit}   node -e 0 {node:8.1f} {unit}   "
          f"difference {difference:+8.1f} {unit}")
    return difference

phase_runs = [phase_run(runner_command) for _ in range(1 if smoke else 5)]

print(f"runner start against node -e 0, medians of {pairs} paired run(s) on {os.cpu_count()} "
      f"cores ({len(os.sched_getaffinity(0))} usable):")
cpu_difference = row("CPU time", cpu, "ms", 1000)
wall_difference = row("wall time", wall, "ms", 1000)
row("peak memory", memory, "MiB", 1)
if None in phase_runs and smoke:
    # The test suite's run: the build's own runner must report them.
    sys.exit("runner_start: the runner reported no phases")
if None in phase_runs:
    print("runner phases: this runner does not report them")
else:
    print(f"runner phases, medians of {len(phase_runs)} run(s):")
    for name, label in PHASES:
        cpu_ms = statistics.median(run[name][0] for run in phase_runs)
        wall_ms = statistics.median(run[name][1] for run in phase_runs)
        print(f"  {label:<26} CPU {cpu_ms:8.1f} ms   wall {wall_ms:8.1f} ms")
if smoke:
    print("smoke run: no verdict")
else:
    goal = 100.0
    for label, difference in (("CPU time", cpu_difference), ("wall time", wall_difference)):
        verdict = "within" if difference <= goal else "over"
        print(f"{label}: {difference:+.1f} ms over node, {verdict} the goal of {goal:.0f} ms")
PY
