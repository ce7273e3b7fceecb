"""The world the tester plays in: the stand-in over TLS with a throw-away CA, the tester's seed,
and runs of the real program in homes of their own."""

from __future__ import annotations

import json
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

from . import seed

STANDIN = seed.REPO / "tools" / "standin" / "standin.py"
APP_SOURCE = Path(__file__).resolve().parent / "app" / "index.mjs"
BOM = b"\xef\xbb\xbf"

_OPENSSL_CONFIG = """[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[localhost]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
authorityKeyIdentifier = keyid
"""


def make_test_ca(folder: Path) -> None:
    """A private CA and a localhost certificate, valid for one day."""
    (folder / "openssl.cnf").write_text(_OPENSSL_CONFIG)
    newkey = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["openssl", "req", "-x509", *newkey, "-config", folder / "openssl.cnf",
                    "-keyout", folder / "ca.key", "-out", folder / "ca.pem", "-days", "1",
                    "-subj", "/CN=Random tester CA", "-extensions", "ca"], **quiet)
    subprocess.run(["openssl", "req", "-new", *newkey, "-config", folder / "openssl.cnf",
                    "-keyout", folder / "localhost.key", "-out", folder / "localhost.csr",
                    "-subj", "/CN=localhost"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", folder / "localhost.csr", "-CA",
                    folder / "ca.pem", "-CAkey", folder / "ca.key", "-CAcreateserial", "-out",
                    folder / "localhost.pem", "-days", "1", "-extfile", folder / "openssl.cnf",
                    "-extensions", "localhost"], **quiet)


def wait_for(condition, seconds: float, what: str):
    """Polls the condition until it holds; raises naming what did not happen in time."""
    deadline = time.monotonic() + seconds
    delay = 0.005
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(delay)  # a poll interval, not a synchronisation
        delay = min(delay * 2, 0.1)


@dataclass
class RunOutcome:
    code: int | None          # None: it did not end within its time-out and was killed
    result: bytes | None      # the result file's bytes after the BOM
    error: str | None         # the .error file's text
    output: str
    journal: list = field(default_factory=list)
    seconds: float = 0.0
    cpu: float = 0.0

    @property
    def hung(self) -> bool:
        return self.code is None


class StandIn:
    """The stand-in over TLS on a free port, with the tester's seed and a database file the
    tester may read (read-only) beside the server."""

    def __init__(self, folder: Path, ca: Path) -> None:
        self.folder = folder
        self.seed = folder / "seed"
        seed.compose(self.seed, APP_SOURCE)
        self.db = folder / "standin.sqlite"
        ready = folder / "ready.json"
        self.log = open(folder / "standin.log", "wb")
        self.process = subprocess.Popen(
            [sys.executable, str(STANDIN), "--port", "0", "--ready-file", str(ready),
             "--seed", str(self.seed), "--db", str(self.db),
             "--request-log", str(folder / "requests.jsonl"),
             "--tls-cert", str(ca / "localhost.pem"), "--tls-key", str(ca / "localhost.key"),
             "--parent-pid", str(os.getpid())],
            stdout=self.log, stderr=subprocess.STDOUT)

        def up():
            if self.process.poll() is not None:
                raise RuntimeError("the stand-in did not start:\n" +
                                   (folder / "standin.log").read_text(errors="replace"))
            return ready.exists() and ready.stat().st_size > 0
        wait_for(up, 120, "the stand-in to start")
        info = json.loads(ready.read_text())
        self.port = info["port"]
        self.control = (info["control_host"], info["control_port"])

    def command(self, **command) -> dict:
        with socket.create_connection(self.control, timeout=30) as s:
            s.sendall((json.dumps(command) + "\n").encode())
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        return json.loads(answer)

    def stored_files(self, record_id: str) -> list[tuple[str, str, bytes]]:
        """(version, name, bytes) of every file the database holds for the record, in every
        version; read-only."""
        connection = sqlite3.connect(f"file:{self.db}?mode=ro", uri=True, timeout=30)
        try:
            return [(row[0], row[1], bytes(row[2])) for row in connection.execute(
                "SELECT VER, FNAME, CONTENT FROM files WHERE RECORD_ID = ?", (record_id,))]
        finally:
            connection.close()

    def current_files(self, record_id: str) -> list[tuple[str, str, bytes]]:
        """(version, name, bytes) of the files of the document's current version and of its
        working version while it has one, deleted entries left out; read-only."""
        connection = sqlite3.connect(f"file:{self.db}?mode=ro", uri=True, timeout=30)
        try:
            row = connection.execute(f"SELECT VER, WVER FROM class_{seed.DOC_CLASS} WHERE ID = ?",
                                     (record_id,)).fetchone()
            if not row:
                return []
            versions = [version for version in row if version]
            return [(row[0], row[1], bytes(row[2])) for row in connection.execute(
                "SELECT VER, FNAME, CONTENT FROM files WHERE RECORD_ID = ? AND VER IN "
                f"({', '.join('?' * len(versions))}) AND FLAG & 1 = 0",
                (record_id, *versions))]
        finally:
            connection.close()

    def working_files(self, record_id: str):
        """(name, flags, bytes) of the files of the document's working version, or None when it
        has none (not checked out); read-only."""
        connection = sqlite3.connect(f"file:{self.db}?mode=ro", uri=True, timeout=30)
        try:
            row = connection.execute(f"SELECT WVER FROM class_{seed.DOC_CLASS} WHERE ID = ?",
                                     (record_id,)).fetchone()
            if not row or not row[0]:
                return None
            return [(name, flags, bytes(content)) for name, flags, content in connection.execute(
                "SELECT FNAME, FLAG, CONTENT FROM files WHERE RECORD_ID = ? AND VER = ?",
                (record_id, row[0]))]
        finally:
            connection.close()

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Runner:
    """Runs the program as one user in one home."""

    def __init__(self, program: Path, standin: StandIn, ca: Path, timeout: float) -> None:
        self.program = program
        self.standin = standin
        self.ca = ca
        self.timeout = timeout
        self.live: set = set()   # started and not reaped yet

    def kill_all(self) -> None:
        """Ends every run still going (the tester itself failed): none is left behind."""
        for process in list(self.live):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
            self.live.discard(process)

    def host(self) -> str:
        return f"localhost:{self.standin.port}"

    def start(self, home: Path, user: str, password: str, args: dict, work: Path):
        work.mkdir(parents=True, exist_ok=True)
        home.mkdir(parents=True, exist_ok=True)
        args_file = work / "args.json"
        args_file.write_text(json.dumps(args))
        result = work / "result.json"
        env = {"HOME": str(home), "PATH": "/usr/bin:/bin", "SSL_CERT_FILE": str(self.ca / "ca.pem"),
               "ORVANDEL_PASSWORD": password, "TZ": "UTC", "LANG": "C.UTF-8"}
        # A sanitizer build's settings reach the program (its reports fail the test run).
        env.update({key: value for key, value in os.environ.items()
                    if key.endswith("SAN_OPTIONS") or key == "LD_LIBRARY_PATH"})
        # Runs ended by process.exit, a signal or a dropped connection leave the script engine's
        # heap to the end of the process, as node does: no leak check for them (the suites of
        # whole runs check leaks of runs that end as they should). Every other report stays.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        output = open(work / "output.txt", "wb")
        started = time.monotonic()
        process = subprocess.Popen(
            [str(self.program), "-host", self.host(), "-user", user, "-app", seed.APP_NAME,
             "-in", str(args_file), "-out", str(result)],
            env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
            start_new_session=True)
        self.live.add(process)
        return process, output, started, work

    def finish(self, handle) -> RunOutcome:
        process, output, started, work = handle
        code = None
        try:
            _, status, usage = os.wait4(process.pid, 0) if self.timeout is None else \
                _wait4_within(process, self.timeout)
            if status is not None:
                code = os.waitstatus_to_exitcode(status)
                process.returncode = code
        finally:
            if code is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
                usage = None
            self.live.discard(process)
            output.close()
        result = work / "result.json"
        error = work / "result.error"
        outcome = RunOutcome(
            code=code,
            result=result.read_bytes().removeprefix(BOM) if result.exists() else None,
            error=error.read_bytes().removeprefix(BOM).decode(errors="replace")
            if error.exists() else None,
            output=(work / "output.txt").read_bytes().decode(errors="replace"),
            seconds=time.monotonic() - started,
            cpu=(usage.ru_utime + usage.ru_stime) if usage else 0.0)
        journal = work / "journal.jsonl"
        if journal.exists():
            for line in journal.read_text(encoding="utf-8", errors="replace").splitlines():
                try:
                    outcome.journal.append(json.loads(line))
                except ValueError:
                    outcome.journal.append({"torn": line})
        return outcome

    def run(self, home: Path, user: str, password: str, args: dict, work: Path) -> RunOutcome:
        return self.finish(self.start(home, user, password, args, work))


def _wait4_within(process: subprocess.Popen, seconds: float):
    """wait4 of the child with a deadline: (pid, status, usage), status None when it is still
    running at the deadline."""
    deadline = time.monotonic() + seconds
    delay = 0.005
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid == process.pid:
            return pid, status, usage
        if time.monotonic() > deadline:
            return 0, None, None
        time.sleep(delay)  # a poll interval of the child's end, not a synchronisation
        delay = min(delay * 2, 0.05)


def scratch(prefix: str) -> Path:
    return Path(tempfile.mkdtemp(prefix=prefix))
