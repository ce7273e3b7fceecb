"""The measurements of large_result.sh: the runner and node in one run.

Every program runs as a child of this script, which takes its wall time and
its peak resident memory (ru_maxrss of wait4). In apprunner mode the runner
is the test parent's child: the parent reports the runner's peak when it has
ended, and the time of the one command that makes the result.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from parent_driver import TEXT_APP, TestParent  # noqa: E402

BIG_APP = "00000000000000000000000000810111"  # Tests.Big: "x" repeated args.n times
RESULT_IN_FILE = 2
BOM = b"\xef\xbb\xbf"


def run(command, stdout=subprocess.DEVNULL):
    """(exit code, wall seconds, peak memory in bytes) of one program."""
    with open(os.devnull, "rb") as null:
        start = time.monotonic()
        process = subprocess.Popen(command, stdin=null, stdout=stdout, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
    return os.waitstatus_to_exitcode(status), wall, usage.ru_maxrss * 1024


class Bench:
    def __init__(self, args):
        self.work = args.work
        self.runner = args.runner
        self.parent = args.parent
        self.host = args.host

    def runner_command(self, app, result, arguments=None):
        command = [self.runner, "-host", self.host, "-user", "demo", "-app", app, "-out", result]
        if arguments is not None:
            path = os.path.join(self.work, "args.json")
            with open(path, "w") as file:
                json.dump(arguments, file)
            command += ["-in", path]
        return command

    def single(self, app, arguments=None, n=None):
        """(wall seconds, peak bytes) of one run of the runner with -out."""
        result = os.path.join(self.work, "result.json")
        log = os.path.join(self.work, "runner.log")
        with open(log, "wb") as output:
            code, wall, peak = run(self.runner_command(app, result, arguments), output)
        if code != 0:
            error = os.path.join(self.work, "result.error")
            detail = open(error, "rb").read()[3:].decode(errors="replace") if os.path.exists(error) else ""
            sys.exit(f"large_result: the runner failed on {app} ({code}): {detail}\n"
                     + open(log, errors="replace").read()[-2000:])
        if n is not None:
            check_file(result, BOM + b"x" * min(n, 16), len(BOM) + n)
        os.remove(result)
        return wall, peak

    def apprunner(self, n=None):
        """(command seconds, runner peak bytes) of a runner serving one
        command of Tests.Text, then, with n, one of Tests.Big."""
        parent = TestParent(self.parent, self.runner, self.host, "large_result")
        warm = parent.command(TEXT_APP, ["NeedResult"])
        if warm["result"] != "abc":
            sys.exit(f"large_result: the apprunner did not answer Tests.Text: {warm}")
        seconds = 0.0
        if n is not None:
            answer = parent.command(BIG_APP, ["NeedResult", "ArgsInMemory"], json.dumps({"n": n}),
                                    repeat=1)
            if answer["status"] != RESULT_IN_FILE:
                sys.exit(f"large_result: no result file from the apprunner: {str(answer)[:300]}")
            check_file(answer["result"], b"x" * min(n, 16), n)
            os.remove(answer["result"])
            seconds = answer["elapsed_ms"] / 1000
        return seconds, parent.quit() * 1024

    def node(self, n):
        """(wall seconds, peak bytes) of node writing the text."""
        path = os.path.join(self.work, "node.txt")
        code, wall, peak = run(["node", "-e",
                                "require('fs').writeFileSync(process.argv[1], "
                                "'x'.repeat(Number(process.argv[2])))", path, str(n)])
        if code != 0:
            sys.exit("large_result: node failed")
        check_file(path, b"x" * min(n, 16), n)
        os.remove(path)
        return wall, peak


def check_file(path, head, size):
    with open(path, "rb") as file:
        start = file.read(len(head))
    if start != head[:len(start)] or os.path.getsize(path) != size:
        sys.exit(f"large_result: {path} does not hold the expected text "
                 f"({os.path.getsize(path)} bytes, {size} expected)")


def main():
    parser = argparse.ArgumentParser()
    for name in ("work", "runner", "parent", "host", "sizes", "smoke"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    smoke = args.smoke == "1"
    bench = Bench(args)

    # The first runs fill the local cache.
    bench.single("Tests.Text")
    bench.single("Tests.Big", {"n": 1}, 1)
    repeats = 1 if smoke else 3
    base_single = statistics.median(bench.single("Tests.Text")[1] for _ in range(repeats))
    base_apprunner = statistics.median(bench.apprunner()[1] for _ in range(repeats))

    mib = 1024 * 1024
    print(f"large results against node's fs.writeFileSync on {len(os.sched_getaffinity(0))} "
          f"usable cores; baselines (Tests.Text): single {base_single / mib:.0f} MiB, "
          f"apprunner {base_apprunner / mib:.0f} MiB")
    print(f"{'size':>8} {'mode':<10} {'time':>8} {'node':>8} {'ratio':>6}   "
          f"{'peak':>9} {'above':>9} {'node':>9} {'ratio':>6}")
    verdicts = []
    for size in args.sizes.split():
        n = int(float(size) * 1_000_000)
        node_time, node_peak = bench.node(n)
        for mode in ("single", "apprunner"):
            if mode == "single":
                seconds, peak = bench.single("Tests.Big", {"n": n}, n)
                base = base_single
            else:
                seconds, peak = bench.apprunner(n)
                base = base_apprunner
            time_ratio = seconds / node_time
            memory_ratio = (peak - base) / n
            print(f"{size + 'M':>8} {mode:<10} {seconds:7.2f}s {node_time:7.2f}s {time_ratio:6.2f}   "
                  f"{peak / mib:6.0f}MiB {(peak - base) / mib:6.0f}MiB {node_peak / mib:6.0f}MiB "
                  f"{memory_ratio:6.2f}")
            verdicts.append((size, mode, time_ratio, memory_ratio))
    if smoke:
        print("smoke run: no verdict")
        return
    for size, mode, time_ratio, memory_ratio in verdicts:
        time_verdict = "within" if time_ratio <= 1.5 else "over"
        memory_verdict = "within" if memory_ratio <= 2 else "over"
        print(f"{size}M {mode}: time {time_ratio:.2f} x node ({time_verdict} 1.5), "
              f"memory {memory_ratio:.2f} x the result ({memory_verdict} 2)")


if __name__ == "__main__":
    main()
