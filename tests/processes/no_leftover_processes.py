#!/usr/bin/env python3
"""Fails when a stand-in server of this source tree, or the runner of this build tree, still runs
after the tests: every test must end the processes it starts, whatever way it ends.

    no_leftover_processes.py SOURCE_DIR BINARY_DIR

A process that is ending right now (a stand-in notices within a fraction of a second that the
test that started it is gone) gets a few seconds before it counts as left behind."""

from __future__ import annotations

import os
import sys
import time

GRACE_SECONDS = 10.0


def command_line(pid: str) -> list[str]:
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as handle:
            raw = handle.read()
    except OSError:
        return []
    return [part.decode(errors="replace") for part in raw.split(b"\0") if part]


def executable(pid: str) -> str:
    try:
        return os.path.realpath(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return ""


def leftovers(standin: str, runner: str) -> list[str]:
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        args = command_line(pid)  # empty for kernel threads and processes that ended
        if not args:
            continue
        starts = [os.path.realpath(arg) for arg in args[:2] if arg.startswith("/")]
        if standin in starts or runner in starts or executable(pid) == runner:
            found.append(f"{pid}: {' '.join(args)}")
    return found


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    standin = os.path.realpath(os.path.join(argv[0], "tools", "standin", "standin.py"))
    runner = os.path.realpath(os.path.join(argv[1], "bin", "orvandel.command"))
    deadline = time.monotonic() + GRACE_SECONDS
    while found := leftovers(standin, runner):
        if time.monotonic() > deadline:
            print("processes the tests left behind:", *found, sep="\n  ")
            return 1
        time.sleep(0.1)
    print(f"no stand-in of {argv[0]} and no runner of {argv[1]} left running")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
