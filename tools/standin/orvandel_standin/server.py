"""The stand-in server: listeners, one thread per client connection, and the request loop.

A connection goes through: TLS (or, on a plain listener, a refusal of a TLS ClientHello), the
handshake, then request after request. Each request is read with all of its frames and answered
with one write that holds the reply's frames and, after them, at most one pushed message for
the connection's session.
"""

from __future__ import annotations

import json
import os
import selectors
import socket
import ssl
import sys
import threading
import time
import traceback
from dataclasses import dataclass, field

from .cipher import DEFAULT_PASSWORD_IV, DEFAULT_PASSWORD_KEY, PasswordCipher
from .control import ControlChannel
from .errors import SESSION_ENDED_CODE, FormatError, ServerError
from .faults import (DROP_AFTER_REPLY, DROP_BEFORE_REPLY, DROP_INSTEAD_OF_REPLY,
                     TRICKLE_HANDSHAKE, TRICKLE_REPLY, Faults, TrickleFault)
from .frames import (FrameError, Limits, OutgoingAttachment, OversizedRequest, Request,
                     SocketReader, StreamClosed, encode_reply, read_request, skip_request)
from . import admin_handlers  # noqa: F401 - registers its requests
from . import document_handlers  # noqa: F401 - registers its requests (and the records')
from . import storage_handlers  # noqa: F401 - registers its requests and its neighbours'
from . import query_sql  # noqa: F401 - registers its requests
from . import schema
from . import schema_handlers  # noqa: F401 - registers its requests
from . import service_handlers
from .handlers import Reply, RequestContext, dispatch, results_json
from .handshake import TLS_HANDSHAKE_RECORD, read_client_hello, server_hello
from .request_log import RequestLog
from . import transactions
from .sessions import Session, SessionRegistry
from .storage import Storage
from .tdata import write_binary
from .variants import now_days


@dataclass
class Config:
    host: str = "127.0.0.1"
    port: int = 0
    control_host: str = "127.0.0.1"
    control_port: int = 0
    tls_cert: str | None = None
    tls_key: str | None = None
    ready_file: str | None = None
    seed: str | None = None
    db: str = ":memory:"
    request_log: str | None = None
    password_key: str = DEFAULT_PASSWORD_KEY
    password_iv: str = DEFAULT_PASSWORD_IV
    limits: Limits = field(default_factory=Limits)
    login_redirect: str = ""
    refuse_handshakes: str | None = None
    handshake_timeout: float = 30.0
    # Seconds a session may be without a connection before its open transactions are rolled
    # back: a client that died inside one would otherwise hold the database's write lock.
    abandoned_transaction_timeout: float = 30.0
    first_session_id: int = 1
    parent_pid: int | None = None
    verbose: bool = False

    @property
    def tls(self) -> bool:
        return self.tls_cert is not None


def say(message: str) -> None:
    print(f"standin: {message}", file=sys.stderr, flush=True)


class StandInServer:
    def __init__(self, config: Config) -> None:
        self.config = config
        self.storage = Storage(config.db)
        query_sql.install(self.storage)
        schema.install(self.storage)
        if config.seed:
            self.storage.seed(config.seed)
        service_handlers.install(self.storage)
        self.cipher = PasswordCipher(config.password_key, config.password_iv)
        self.sessions = SessionRegistry(
            config.first_session_id,
            on_gone=lambda session: transactions.roll_back_all(self.storage, session))
        self.faults = Faults()
        self.log = RequestLog(config.request_log)
        self.stopping = threading.Event()
        self.ssl_context = self._tls_context() if config.tls else None
        self._connections: set[ClientConnection] = set()
        self._lock = threading.Lock()
        self._listener: socket.socket | None = None
        self._control_listener: socket.socket | None = None
        self.port = 0
        self.control_port = 0
        self._parent = ParentWatch(config.parent_pid) if config.parent_pid else None

    def _tls_context(self) -> ssl.SSLContext:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        try:
            context.load_cert_chain(self.config.tls_cert, self.config.tls_key)
        except OSError as error:  # ssl.SSLError included
            raise ValueError(f"cannot load the TLS certificate {self.config.tls_cert} with the "
                             f"key {self.config.tls_key}: {error}") from error
        return context

    # -- life cycle
    def start(self) -> None:
        self._listener = _listen(self.config.host, self.config.port)
        self._control_listener = _listen(self.config.control_host, self.config.control_port)
        self.port = self._listener.getsockname()[1]
        self.control_port = self._control_listener.getsockname()[1]
        self._control = ControlChannel(self)
        threading.Thread(target=self._accept_loop, name="accept", daemon=True).start()
        if self.config.ready_file:
            self._write_ready_file()
        mode = "TLS" if self.config.tls else "plain"
        say(f"listening on {self.config.host}:{self.port} ({mode}), "
            f"control on {self.config.control_host}:{self.control_port}")

    def _write_ready_file(self) -> None:
        ready = {"host": self.config.host, "port": self.port,
                 "control_host": self.config.control_host, "control_port": self.control_port,
                 "mode": "tls" if self.config.tls else "plain", "pid": os.getpid()}
        temporary = f"{self.config.ready_file}.tmp{os.getpid()}"
        with open(temporary, "w", encoding="utf-8") as handle:
            json.dump(ready, handle)
        os.replace(temporary, self.config.ready_file)

    def wait(self) -> None:
        self.stopping.wait()

    def stop(self) -> None:
        if self.stopping.is_set():
            return
        self.stopping.set()
        self.faults.release()
        with self._lock:
            connections = list(self._connections)
        for connection in connections:
            connection.shut()

    def close(self) -> None:
        self.stop()
        for listener in (self._listener, self._control_listener):
            if listener is not None:
                listener.close()
        self.log.close()
        self.storage.close()

    def _accept_loop(self) -> None:
        with selectors.DefaultSelector() as selector:
            selector.register(self._listener, selectors.EVENT_READ, self._accept_client)
            selector.register(self._control_listener, selectors.EVENT_READ, self._control.accept)
            while not self.stopping.is_set():
                for key, _ in selector.select(timeout=0.2):
                    try:
                        sock, address = key.fileobj.accept()
                    except OSError:
                        continue
                    key.data(sock, address)
                self._roll_back_abandoned()
                if self._parent is not None and self._parent.gone():
                    say(f"process {self._parent.pid} that started the server is gone: stopping")
                    self.stop()

    def _roll_back_abandoned(self) -> None:
        """Rolls back the transactions of sessions without a connection for too long; a
        client that reconnects sooner finds its transaction as it left it."""
        now = time.monotonic()
        since = now - self.config.abandoned_transaction_timeout
        for session in self.sessions.all():
            if session.transactions and session.connection is None and \
                    transactions.roll_back_abandoned(self.storage, session, since, now):
                say(f"session {session.id} had no connection for "
                    f"{self.config.abandoned_transaction_timeout:g} s: its open transactions "
                    "were rolled back")

    def _accept_client(self, sock: socket.socket, address) -> None:
        connection = ClientConnection(self, sock, address)
        with self._lock:
            self._connections.add(connection)
        threading.Thread(target=connection.run, name=f"client-{address[1]}", daemon=True).start()

    def forget(self, connection: "ClientConnection") -> None:
        with self._lock:
            self._connections.discard(connection)


class ParentWatch:
    """Whether the process that started the server is gone. A direct parent that ends leaves the
    server to another parent, which shows at once, whatever became of its id; a process further
    up is looked for by its id."""

    def __init__(self, pid: int) -> None:
        self.pid = pid
        self._direct = os.getppid() == pid

    def gone(self) -> bool:
        if self._direct:
            return os.getppid() != self.pid
        try:
            os.kill(self.pid, 0)
        except ProcessLookupError:
            return True
        except PermissionError:
            return False
        return False


def _listen(host: str, port: int) -> socket.socket:
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(64)
    return listener


class ClientConnection:
    def __init__(self, server: StandInServer, sock: socket.socket, address) -> None:
        self.server = server
        self.sock = sock
        self.peer_host = address[0]
        self.server_id = 0
        self.session: Session | None = None

    def shut(self) -> None:
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def session_id_for_login(self) -> int:
        """The id of a new session on this connection: the connection's own id, unless another
        live session holds it (a client may present any id in a reconnect handshake), in which
        case the connection takes a fresh one."""
        holder = self.server.sessions.get(self.server_id)
        if holder is not None and holder is not self.session:
            self.server_id = self.server.sessions.connection_id(0)
        return self.server_id

    def attach(self, session: Session) -> None:
        """Makes ``session`` this connection's session (a login or re-login)."""
        if self.session is not None and self.session is not session:
            self.server.sessions.remove(self.session.id)
        previous = session.connection
        if previous is not None and previous is not self:
            previous.session = None
        session.connection = self
        session.detached_at = None
        self.session = session
        self.server.sessions.add(session)

    def detach(self, remove: bool) -> None:
        if self.session is None:
            return
        if remove:
            self.server.sessions.remove(self.session.id)
        self.session.connection = None
        self.session.detached_at = time.monotonic()
        self.session = None

    def run(self) -> None:
        try:
            self._serve()
        except (StreamClosed, OSError, ssl.SSLError):
            pass  # the client went away; its session stays for a reconnect
        except Exception:  # noqa: BLE001 - a fault in one connection must not end the server
            say("unexpected error in a connection:\n" + traceback.format_exc())
        finally:
            if self.session is not None:
                self.session.connection = None
                self.session.detached_at = time.monotonic()
            try:
                self.sock.close()
            except OSError:
                pass
            self.server.forget(self)

    def _serve(self) -> None:
        config = self.server.config
        self.sock.settimeout(config.handshake_timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.server.ssl_context is not None:
            self.sock = self.server.ssl_context.wrap_socket(self.sock, server_side=True)
        else:
            first = self.sock.recv(1, socket.MSG_PEEK)
            if first and first[0] == TLS_HANDSHAKE_RECORD:
                if config.verbose:
                    say(f"{self.peer_host}: TLS ClientHello on the plain listener, closed")
                return
        reader = SocketReader(self.sock)
        try:
            client = read_client_hello(reader)
        except FormatError as error:
            say(f"{self.peer_host}: handshake refused: {error}")
            return
        refusal = self.server.faults.take_refuse()
        if refusal is None:
            refusal = config.refuse_handshakes
        if refusal is not None:
            self.sock.sendall(server_hello(client, 0, refusal))
            return
        presented = client.server_connection_id if client.is_reconnect else 0
        self.server_id = self.server.sessions.connection_id(presented)
        self._write(server_hello(client, self.server_id),
                    self.server.faults.take_trickle(TRICKLE_HANDSHAKE))
        self.sock.settimeout(None)
        while not self.server.stopping.is_set():
            before = reader.bytes_read
            try:
                request = read_request(reader, config.limits)
            except StreamClosed:
                return
            except OversizedRequest as error:
                # Answered before it is read past: a client that reads the reply only once it
                # has written everything gets it then, and the connection stays in step.
                self._refuse_request(error)
                try:
                    skip_request(reader, error.length)
                except (StreamClosed, FrameError):
                    return
                continue
            except FrameError as error:
                self._refuse_stream(error)
                return
            try:
                keep_open = self._answer(request, reader.bytes_read - before)
            finally:
                request.close()
            if not keep_open:
                return

    def _refuse_stream(self, error: FrameError) -> None:
        """Answers a message that cannot be followed with an error, then closes."""
        say(f"{self.peer_host}: {error}; closing the connection")
        self._refuse_request(error)

    def _refuse_request(self, error: FormatError) -> None:
        description = str(error)
        failure = ServerError(description[:1].upper() + description[1:], cls="TStandInConnection",
                              method="ReadRequest")
        self.server.log.write(self.server_id, Request(), "frame_error", error=str(error))
        try:
            self.sock.sendall(self._encode(Request(), _error_reply(failure)))
        except OSError:
            pass

    def _answer(self, request: Request, received: int) -> bool:
        """Answers one request; False when the connection is to close afterwards."""
        server = self.server
        drop = server.faults.take_drop(request.path or "")
        if drop == DROP_BEFORE_REPLY:
            server.log.write(self.server_id, request, "dropped")
            return False
        outcome = "ok"
        injected = server.faults.take_error(request.path or "")
        canned = server.faults.take_reply()
        if request.problem is not None:
            reply, outcome = _error_reply(ServerError(request.problem)), "bad_request"
        elif injected is not None:
            if injected.code == SESSION_ENDED_CODE and self.session is not None:
                server.sessions.end(self.session, tell=False)
            if request.path == transactions.COMMIT and self.session is not None:
                transactions.discard(server.storage, self.session, request.tid)
            failure = ServerError(injected.description, code=injected.code,
                                  method=request.path or "")
            reply, outcome = _error_reply(failure), "injected_error"
        elif canned is not None:
            reply, outcome = canned, "canned_reply"
        else:
            try:
                reply = dispatch(RequestContext(server, self, request))
            except ServerError as failure:
                reply, outcome = _error_reply(failure), f"error {failure.code}"
            except Exception as failure:  # noqa: BLE001 - answered as an error, not a crash
                say("unexpected error in a request:\n" + traceback.format_exc())
                reply = _error_reply(ServerError(f"Internal error of the stand-in: {failure}"))
                outcome = "internal_error"
        stall = server.faults.take_stall(request.path or "")
        if stall is not None:
            server.faults.wait_stall(stall, server.stopping)
        try:
            payload = self._encode(request, reply)
        except Exception as failure:  # noqa: BLE001 - a reply that cannot be written is an error
            say("a reply could not be written and is answered as an error:\n"
                + traceback.format_exc())
            payload = self._encode(request, _error_reply(
                ServerError(f"Internal error of the stand-in: {failure}")))
            outcome = "internal_error"
        if drop == DROP_INSTEAD_OF_REPLY:
            # Carried out, but nothing goes out: the reply is lost with the connection.
            server.log.write(self.server_id, request, "dropped_reply")
            return False
        session = self.session
        pushed = None
        if session is not None:
            if server.faults.take_flush_pushes():
                pushed = server.sessions.take_all_pushes(session)
            else:
                pushed = server.sessions.take_push(session)
        if pushed is not None:
            payload += pushed.encode("utf-8")
        # The log line goes out before the reply, so whoever has the reply in
        # hand finds its request in the log.
        server.log.write(self.server_id, request, outcome, pushed=pushed is not None,
                         stalled=stall is not None)
        self._write(payload, server.faults.take_trickle(TRICKLE_REPLY))
        if session is not None:
            session.last_request_at = now_days()
            session.bytes_received += received
            session.bytes_sent += len(payload)
        return drop != DROP_AFTER_REPLY

    def _write(self, payload: bytes, trickle: TrickleFault | None) -> None:
        """Writes in one piece, or in the pieces a trickle fault asks for (one TCP segment, or
        over TLS one record, each)."""
        if trickle is None:
            self.sock.sendall(payload)
            return
        for start in range(0, len(payload), trickle.chunk):
            self.sock.sendall(payload[start:start + trickle.chunk])
            if trickle.delay:
                time.sleep(trickle.delay)

    def _encode(self, request: Request, reply: Reply) -> bytes:
        attachments = [OutgoingAttachment(table if isinstance(table, bytes) else write_binary(table))
                       for table in reply.tables]
        return encode_reply(results_json(reply), attachments, tid=request.tid, cid=request.cid,
                            sid=self.server_id, time_days=now_days())


def _error_reply(failure: ServerError) -> Reply:
    return Reply([("success", False), ("error", failure.text())])

