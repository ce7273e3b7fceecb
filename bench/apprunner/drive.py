"""The measurements of apprunner.sh: one runner under the test parent."""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from parent_driver import TEXT_APP, TestParent  # noqa: E402

FLAGS = ["NeedResult"]


def main():
    parser = argparse.ArgumentParser()
    for name in ("runner", "parent", "host", "commands", "smoke"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    smoke = args.smoke == "1"
    later = 5 if smoke else int(args.commands)
    block = 1 if smoke else min(1000, later)
    settle = 20 if smoke else 1000

    parent = TestParent(args.parent, args.runner, args.host, "apprunner")

    def run(count):
        """Milliseconds per command over `count` commands."""
        answer = parent.command(TEXT_APP, FLAGS, repeat=count)
        if answer["result"] != "abc":
            sys.exit(f"apprunner: Tests.Text answered {answer}")
        return answer["elapsed_ms"] / count

    first = run(1)
    next_ms = run(5 if smoke else 401)
    print(f"apprunner against the stand-in on {len(os.sched_getaffinity(0))} usable cores, "
          f"Tests.Text with NeedResult:")
    print(f"first command            {first:8.2f} ms")
    print(f"per command, next {5 if smoke else 401:<5}  {next_ms:8.2f} ms")

    # The memory after the first `settle` commands, then over `later` more.
    run(max(1, settle - (6 if smoke else 402)))
    peak_before, rss_before = parent.memory_kb()
    costs = []
    done = 0
    while done < later:
        count = min(block, later - done)
        costs.append(run(count))
        done += count
    peak_after, rss_after = parent.memory_kb()
    parent.quit()

    growth = (peak_after - peak_before) * 1024 / later
    print(f"peak memory after {settle} commands {peak_before / 1024:8.1f} MiB "
          f"(resident {rss_before / 1024:.1f} MiB)")
    print(f"peak memory after {later} more     {peak_after / 1024:8.1f} MiB "
          f"(resident {rss_after / 1024:.1f} MiB)")
    print(f"growth per command       {growth:8.0f} bytes")
    print(f"per command, first {block} of them {costs[0]:.2f} ms, last {block} {costs[-1]:.2f} ms")
    if smoke:
        print("smoke run: no verdict")
        return
    print(f"cost per command: {next_ms:.2f} ms, "
          f"{'within' if next_ms <= 10 else 'over'} the goal of 10 ms")
    print(f"memory growth: {growth / 1024:.2f} KiB per command, "
          f"{'within' if growth <= 512 else 'over'} the goal of 0.5 KiB")
    rise = costs[-1] / costs[0]
    print(f"cost per command, last block to first: {rise:.2f}")


if __name__ == "__main__":
    main()
