"""The measurements of apprunner.sh: runners under the test parent."""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from parent_driver import TEXT_APP, THROW_APP, TestParent  # noqa: E402

ERROR_IN_MEMORY = 3
ORPHANS_APP = "00000000000000000000000000810167"  # Tests.Orphans: leaves a load pending
CLOSES_APP = "00000000000000000000000000810252"  # Tests.Closes: a close that settles later

# What each kind of command sends, and how its answer must look.
SUCCEEDING = ("Tests.Text with NeedResult", TEXT_APP, ["NeedResult"],
              lambda answer: answer["result"] == "abc")
FAILING = ("Tests.Throw with NeedResult and NeedError", THROW_APP, ["NeedResult", "NeedError"],
           lambda answer: answer["status"] == ERROR_IN_MEMORY
           and "Tests.Throw failed on purpose" in answer["result"])
LEAVING = ("Tests.Orphans with NeedResult (each leaves a load that never ends)", ORPHANS_APP,
           ["NeedResult"], lambda answer: answer["result"] == "left")
CLOSING = ("Tests.Closes with NeedResult (each leaves an async close handler that settles after "
           "the command)", CLOSES_APP, ["NeedResult", "ArgsInMemory"],
           lambda answer: answer["result"] == "left", '{"t":"async"}')


class Commands:
    """One runner and one kind of command."""

    def __init__(self, args, kind):
        self.label, self.app, self.flags, self.check = kind[:4]
        self.args = kind[4] if len(kind) > 4 else None
        self.parent = TestParent(args.parent, args.runner, args.host, "apprunner")

    def run(self, count):
        """Milliseconds per command over `count` commands."""
        answer = self.parent.command(self.app, self.flags, args=self.args, repeat=count)
        if not self.check(answer):
            sys.exit(f"apprunner: {self.label} answered {answer}")
        return answer["elapsed_ms"] / count

    def growth(self, settle, later, block):
        """The memory after `settle` commands (counting those run before),
        then over `later` more: (peak before, resident before, peak after,
        resident after, bytes per command, cost per command of each block)."""
        if settle > 0:
            self.run(settle)
        peak_before, rss_before = self.parent.memory_kb()
        costs = []
        done = 0
        while done < later:
            count = min(block, later - done)
            costs.append(self.run(count))
            done += count
        peak_after, rss_after = self.parent.memory_kb()
        growth = (peak_after - peak_before) * 1024 / later
        return peak_before, rss_before, peak_after, rss_after, growth, costs


def report_growth(label, settle, later, block, figures):
    peak_before, rss_before, peak_after, rss_after, growth, costs = figures
    print(f"{label}:")
    print(f"  peak memory after {settle} commands {peak_before / 1024:8.1f} MiB "
          f"(resident {rss_before / 1024:.1f} MiB)")
    print(f"  peak memory after {later} more     {peak_after / 1024:8.1f} MiB "
          f"(resident {rss_after / 1024:.1f} MiB)")
    print(f"  growth per command       {growth:8.0f} bytes")
    print(f"  per command, first {block} of them {costs[0]:.2f} ms, last {block} {costs[-1]:.2f} ms")


def main():
    parser = argparse.ArgumentParser()
    for name in ("runner", "parent", "host", "commands", "smoke"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    smoke = args.smoke == "1"
    later = 5 if smoke else int(args.commands)
    block = 1 if smoke else min(1000, later)
    settle = 20 if smoke else 1000
    next_count = 5 if smoke else 401

    succeeding = Commands(args, SUCCEEDING)
    first = succeeding.run(1)
    next_ms = succeeding.run(next_count)
    print(f"apprunner against the stand-in on {len(os.sched_getaffinity(0))} usable cores, "
          f"{SUCCEEDING[0]}:")
    print(f"first command            {first:8.2f} ms")
    print(f"per command, next {next_count:<5}  {next_ms:8.2f} ms")

    # The memory of one runner over succeeding commands, then of a second
    # runner over failing ones (each measured from its own peak).
    ok = succeeding.growth(max(1, settle - 1 - next_count), later, block)
    succeeding.parent.quit()
    failing = Commands(args, FAILING)
    failed = failing.growth(settle, later, block)
    failing.parent.quit()
    leaving = Commands(args, LEAVING)
    left = leaving.growth(settle, later, block)
    leaving.parent.quit()
    closing = Commands(args, CLOSING)
    closed = closing.growth(settle, later, block)
    closing.parent.quit()

    report_growth(SUCCEEDING[0], settle, later, block, ok)
    report_growth(FAILING[0], settle, later, block, failed)
    report_growth(LEAVING[0], settle, later, block, left)
    report_growth(CLOSING[0], settle, later, block, closed)
    if smoke:
        print("smoke run: no verdict")
        return
    print(f"cost per command: {next_ms:.2f} ms, "
          f"{'within' if next_ms <= 10 else 'over'} the goal of 10 ms")
    for label, figures in ((SUCCEEDING[0], ok), (FAILING[0], failed), (LEAVING[0], left),
                           (CLOSING[0], closed)):
        growth = figures[4]
        print(f"memory growth, {label}: {growth / 1024:.2f} KiB per command, "
              f"{'within' if growth <= 512 else 'over'} the goal of 0.5 KiB")
        costs = figures[5]
        print(f"cost per command, {label}, last block to first: {costs[-1] / costs[0]:.2f}")


if __name__ == "__main__":
    main()
