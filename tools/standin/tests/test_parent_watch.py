"""--parent-pid: the server ends by itself once the process that started it is gone, so that a
test that crashed or was killed leaves no server behind."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from .support import STANDIN

# Starts the stand-in watching this very process, names the server's pid, then waits.
MIDDLE = """
import os, subprocess, sys
server = subprocess.Popen(sys.argv[1:] + ["--parent-pid", str(os.getpid())],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(server.pid, flush=True)
sys.stdin.read()
"""

DEADLINE = 20.0


def running(pid: int) -> bool:
    """True while pid runs; a zombie waiting for a parent that does not reap counts as ended."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return False
    return state not in ("Z", "X")


def wait_until(condition, what: str) -> None:
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class ParentWatchTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="standin-parent-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.ready = self.folder / "ready.json"
        self.command = [sys.executable, str(STANDIN), "--plain", "--port", "0",
                        "--ready-file", str(self.ready)]

    def test_ends_when_its_parent_is_killed(self):
        middle = subprocess.Popen([sys.executable, "-c", MIDDLE, *self.command],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(middle.stdin.close)
        self.addCleanup(middle.stdout.close)
        server_pid = int(middle.stdout.readline())
        self.addCleanup(self.kill_if_running, server_pid)
        wait_until(self.ready.exists, "the stand-in to listen")

        middle.send_signal(signal.SIGKILL)
        middle.wait()
        wait_until(lambda: not running(server_pid), "the orphaned stand-in to end")

    def test_ends_when_a_watched_process_that_is_not_its_parent_ends(self):
        watched = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"],
                                   stdin=subprocess.PIPE)
        server = subprocess.Popen([*self.command, "--parent-pid", str(watched.pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.kill_if_running, server.pid)
        wait_until(self.ready.exists, "the stand-in to listen")
        self.assertIsNone(server.poll(), "the stand-in must run while the watched process runs")

        watched.stdin.close()
        watched.wait()
        self.assertEqual(server.wait(DEADLINE), 0)

    def test_refuses_an_impossible_pid(self):
        result = subprocess.run([*self.command, "--parent-pid", "0"], capture_output=True,
                                text=True, timeout=DEADLINE)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--parent-pid must be a process id", result.stderr)

    @staticmethod
    def kill_if_running(pid: int) -> None:
        if running(pid):
            os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()
