"""Shared test helpers: a test CA made with the openssl command, a stand-in process started on
free ports (port 0 and the ready file), and a small wire client written straight from the frame
layout (struct and json), independent of the server's own frame code."""

from __future__ import annotations

import atexit
import json
import os
import select
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
STANDIN = HERE.parent / "standin.py"
FIXTURES = HERE.parents[2] / "tests" / "fixtures"
sys.path.insert(0, str(HERE.parent))

from orvandel_standin.cipher import PasswordCipher  # noqa: E402

MAGIC = b"ORVAnDEl"
CIPHER = PasswordCipher()

DEFAULT_SEED = {
    "server.json": {"systemName": "StandInTest", "systemId": "TESTSYSTEM"},
    "groups.json": [
        {"ID": "0000000000000000000000000000000A", "NAME": "Administrators"},
        {"ID": "0000000000000000000000000000000D", "NAME": "Developers"},
        {"NAME": "Staff"},
    ],
    "users.json": [
        {"ID": "00000000000000000000000000000001", "NAME": "root", "password": "rootpw",
         "LABEL": "Administrator"},
        {"ID": "0000000000000000000000000000ABCD", "NAME": "alice", "password": "wonder land",
         "LABEL": "Alice Example", "EMAIL": "alice@example.org", "LANG": "en-US"},
        {"NAME": "bob", "password": "builder"},
        {"NAME": "carol", "password": "disabled", "ENABLED": False},
    ],
    "memberships.json": [
        {"member": "alice", "group": "Staff"},
        {"member": "Staff", "group": "Developers"},
        {"member": "root", "group": "Administrators"},
    ],
}


# -- certificates -------------------------------------------------------------------------

_CERTS: dict | None = None


def test_certificates() -> dict:
    """A test CA and a server certificate for localhost and 127.0.0.1, made once per run."""
    global _CERTS
    if _CERTS is not None:
        return _CERTS
    folder = Path(tempfile.mkdtemp(prefix="standin-certs-"))
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    config = folder / "openssl.cnf"
    config.write_text(
        "[req]\ndistinguished_name = dn\n[dn]\n"
        "[ca]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
        "subjectKeyIdentifier = hash\n"
        "[server]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
        "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost, IP:127.0.0.1\n"
        "authorityKeyIdentifier = keyid\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

    def openssl(*args: str) -> None:
        subprocess.run(["openssl", *args], check=True, cwd=folder, capture_output=True)

    openssl("req", "-config", str(config), "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=Stand-in test CA", "-extensions", "ca")
    openssl("req", "-config", str(config), "-new", *ec, "-keyout", "server.key",
            "-out", "server.csr", "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", str(config),
            "-extensions", "server")
    _CERTS = {"ca": str(folder / "ca.pem"), "cert": str(folder / "server.pem"),
              "key": str(folder / "server.key")}
    return _CERTS


# -- the server process -------------------------------------------------------------------

class StandIn:
    """A stand-in server process on free ports, with its seed, request log and control port."""

    def __init__(self, *, tls: bool = True, seed: dict | None = None, args: tuple = ()) -> None:
        self.tls = tls
        self.seed = DEFAULT_SEED if seed is None else seed
        self.args = list(args)
        self.process: subprocess.Popen | None = None
        self._control: socket.socket | None = None
        self._control_file = None

    def __enter__(self) -> "StandIn":
        self.start()
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def start(self) -> None:
        self.folder = Path(tempfile.mkdtemp(prefix="standin-test-"))
        seed_folder = self.folder / "seed"
        seed_folder.mkdir()
        for name, content in self.seed.items():
            (seed_folder / name).write_text(json.dumps(content), encoding="utf-8")
        self.ready_file = self.folder / "ready.json"
        self.log_file = self.folder / "requests.log"
        command = [sys.executable, str(STANDIN), "--port", "0", "--control-port", "0",
                   "--ready-file", str(self.ready_file), "--seed", str(seed_folder),
                   "--request-log", str(self.log_file), "--parent-pid", str(os.getpid()),
                   *self.args]
        if self.tls:
            certs = test_certificates()
            command += ["--tls-cert", certs["cert"], "--tls-key", certs["key"]]
        else:
            command.append("--plain")
        self.stderr = open(self.folder / "stderr.txt", "w+", encoding="utf-8")
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=self.stderr)
        deadline = time.monotonic() + 15
        while not self.ready_file.exists():
            if self.process.poll() is not None:
                raise RuntimeError(f"the stand-in ended at start: {self.errors()}")
            if time.monotonic() > deadline:
                raise RuntimeError("the stand-in did not become ready")
            time.sleep(0.01)
        self.ready = json.loads(self.ready_file.read_text(encoding="utf-8"))
        self.port = self.ready["port"]

    def errors(self) -> str:
        self.stderr.flush()
        self.stderr.seek(0)
        return self.stderr.read()

    def alive(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def control(self, cmd: str, **arguments) -> dict:
        if self._control is None:
            self._control = socket.create_connection(("127.0.0.1", self.ready["control_port"]), 5)
            self._control_file = self._control.makefile("rwb")
        self._control_file.write(json.dumps({"cmd": cmd, **arguments}).encode() + b"\n")
        self._control_file.flush()
        return json.loads(self._control_file.readline())

    def log(self) -> list[dict]:
        if not self.log_file.exists():
            return []
        return [json.loads(line) for line in self.log_file.read_text(encoding="utf-8").splitlines()]

    def client(self, **options) -> "WireClient":
        ca = test_certificates()["ca"] if self.tls else None
        return WireClient("127.0.0.1", self.port, ca=ca, **options)

    def close(self) -> None:
        if self._control is not None:
            self._control_file.close()
            self._control.close()
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)


# -- a small wire client ------------------------------------------------------------------

class Reply:
    def __init__(self, document: dict, attachments: list[bytes]) -> None:
        self.document = document
        self.attachments = attachments
        self.results = {item["name"]: item.get("value")
                        for item in document.get("results", []) if isinstance(item, dict)}

    @property
    def success(self) -> bool:
        return self.results.get("success", True) is not False

    def error_lines(self) -> dict:
        text = self.results["error"]
        assert text.endswith("###\r\n"), text
        return dict(line.split("=", 1) for line in text[:-5].split("###\r\n"))


class WireClient:
    def __init__(self, host: str, port: int, *, ca: str | None = None,
                 timeout: float = 5.0) -> None:
        raw = socket.create_connection((host, port), timeout)
        if ca is not None:
            context = ssl.create_default_context(cafile=ca)
            context.minimum_version = ssl.TLSVersion.TLSv1_2
            self.sock = context.wrap_socket(raw, server_hostname="localhost")
        else:
            self.sock = raw
        self.buffer = b""
        self.server_id = 0
        self.client_id = 4242

    def close(self) -> None:
        self.sock.close()

    def __enter__(self) -> "WireClient":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    # raw bytes
    def _fill(self) -> None:
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed by the server")
        self.buffer += chunk

    def read_exact(self, count: int) -> bytes:
        while len(self.buffer) < count:
            self._fill()
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def closed_by_peer(self, wait: float = 2.0) -> bool:
        """True when the server has closed the connection (EOF or reset) within ``wait``."""
        self.sock.settimeout(wait)
        try:
            return self.sock.recv(1) == b""
        except (ConnectionError, ssl.SSLError):
            return True
        except socket.timeout:
            return False

    # handshake
    def handshake(self, *, app: str = "orvandel.cmd", reconnect_id: int = 0) -> dict:
        info = {"clientConnectionID": self.client_id, "app": app, "computer": "TESTHOST",
                "os": "Linux test"}
        if reconnect_id:
            info.update(serverConnectionID=reconnect_id, reason="crReconnect")
        self.sock.sendall(MAGIC + json.dumps(info, separators=(",", ":")).encode())
        self.sock.settimeout(5)
        while True:
            try:
                reply, end = json.JSONDecoder().raw_decode(self.buffer.decode())
                self.buffer = self.buffer[end:]
                break
            except ValueError:
                self._fill()
        self.server_id = reply.get("serverConnectionID", self.server_id)
        return reply

    # frames
    def send(self, path: str, params: list | None = None, attachments: list | None = None,
             *, tid: int = 0, raw_document: dict | None = None) -> None:
        document = raw_document if raw_document is not None else {"request": path}
        if raw_document is None:
            if tid:
                document["tid"] = tid
            document["cid"] = self.client_id
            if self.server_id:
                document["sid"] = self.server_id
            if params:
                document["params"] = params
            if attachments:
                document["data"] = [{"size": len(data)} for data in attachments]
        payload = json.dumps(document, separators=(",", ":")).encode()
        frames = [struct.pack(">i", len(payload)), payload]
        for data in attachments or []:
            frames += [struct.pack(">i", len(data)), data]
        self.sock.sendall(b"".join(frames))

    def receive(self) -> Reply:
        length = struct.unpack(">i", self.read_exact(4))[0]
        document = json.loads(self.read_exact(length))
        attachments = []
        for _ in document.get("data", []):
            size = struct.unpack(">i", self.read_exact(4))[0]
            attachments.append(self.read_exact(size))
        return Reply(document, attachments)

    def request(self, path: str, params: list | None = None, attachments: list | None = None,
                **options) -> Reply:
        self.send(path, params, attachments, **options)
        return self.receive()

    def push(self, wait: float = 1.0) -> dict | None:
        """A pushed message that follows the last reply, or None when nothing arrives."""
        if not self.buffer:
            ready, _, _ = select.select([self.sock], [], [], wait)
            if not ready and not (isinstance(self.sock, ssl.SSLSocket) and self.sock.pending()):
                return None
            self._fill()
        text, self.buffer = self.buffer.decode(), b""
        return json.loads(text)

    # requests
    def login(self, user: str, password: str, *, app: str = "orvandel.cmd",
              relogin_sid: int = 0) -> Reply:
        enciphered = CIPHER.encrypt_text(password)
        params = []
        if relogin_sid:
            params.append({"name": "sid", "value": relogin_sid})
        params += [
            {"name": "serverHost", "value": "localhost"},
            {"name": "username", "value": user}, {"name": "password", "value": enciphered},
            {"name": "NAME", "value": user}, {"name": "PWD", "value": enciphered},
            {"name": "COMPUTER_NAME", "value": "TESTHOST"},
            {"name": "COMPUTER_UID", "value": "00112233445566778899AABBCCDDEEFF"},
            {"name": "APP_TYP", "value": app},
        ]
        if relogin_sid:
            params.append({"name": "loginReason", "value": 1})
        return self.request("/login", params)


def param(name: str, value) -> dict:
    return {"name": name, "value": value}


class ServedTestCase(unittest.TestCase):
    """Tests against one plain (no TLS) stand-in per class, started on the class's seed
    (seed_files), with sessions that log in and close when the test ends."""

    @classmethod
    def seed_files(cls) -> dict:
        return DEFAULT_SEED

    @classmethod
    def setUpClass(cls):
        cls.server = StandIn(tls=False, seed=cls.seed_files())
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def logged_in(self, user: str, password: str):
        client = self.server.client()
        self.addCleanup(client.close)
        client.handshake()
        self.assertTrue(client.login(user, password).results["loginSuccess"])
        return client
