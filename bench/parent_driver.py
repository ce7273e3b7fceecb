"""The runner in apprunner mode under the test parent (apprunner_parent),
for the whole-program benchmarks: one JSON request line in, one answer line
out (see tests/runner/apprunner_parent.cc)."""
import json
import os
import subprocess
import sys

TEXT_APP = "00000000000000000000000000810101"  # Tests.Text: "abc"
THROW_APP = "00000000000000000000000000810103"  # Tests.Throw: its run() throws


class TestParent:
    def __init__(self, parent, runner, host, what):
        self.what = what
        command = [parent, "--runner-output=" + os.devnull, runner, "-host", host, "-user", "demo"]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)

    def ask(self, request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            sys.exit(f"{self.what}: the test parent ended early")
        return json.loads(line)

    def command(self, app, flags, args=None, repeat=None, timeout_ms=600000):
        """The answer to the command, sent `repeat` times when given (the
        answer then carries elapsed_ms)."""
        request = {"command": app, "flags": flags, "timeout": timeout_ms}
        if args is not None:
            request["args"] = args
        if repeat is not None:
            request["repeat"] = repeat
        answer = self.ask(request)
        if not answer["answered"]:
            sys.exit(f"{self.what}: no answer to {app}")
        return answer

    def memory_kb(self):
        """(peak, current) resident memory of the runner in KiB."""
        answer = self.ask({"memory": "runner"})
        return answer["vmhwm_kb"], answer["vmrss_kb"]

    def quit(self):
        """The runner's peak resident memory in KiB, once it has ended."""
        self.ask({"command": "quit", "flags": []})
        ended = self.ask({"wait": "exit"})
        self.process.stdin.close()
        self.process.wait()
        if ended["exit"] != 0:
            sys.exit(f"{self.what}: the runner ended with {ended['exit']}")
        return ended["maxrss_kb"]
