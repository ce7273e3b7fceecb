"""The control port: JSON lines that arm faults and push messages, for tests.

Each line is one command object {"cmd": name, ...}; each is answered by one line,
{"ok": true, ...} or {"ok": false, "error": text}. The port listens on loopback by default.

Commands:
  ping
  drop_next            {"when": "before_reply" (default) | "after_reply" | "instead_of_reply"}
                       ("path" limits it to a request to that path)
  refuse_next_handshake {"reason": text}  ("skip" lets that many handshakes pass first)
  error_next           {"code": -1, "description": text}   (code 159 also ends the session;
                       "path" limits it to requests to that path, "skip" lets that many pass)
  end_session_next     {"description": text}               (the same as error_next with 159)
  stall_next           {"seconds": 3600}                   ("path" and "skip" as error_next)
  release              (ends a stall)
  trickle_next         {"part": "reply" (default) | "handshake", "chunk": 1, "delay": 0.001}
                       (the next answer goes out in pieces of that many bytes, that far apart)
  flush_pushes_next    (all messages waiting for the session follow the next reply at once)
  reply_next           {"results": [...] or {name: value}, "attachments": [{"table": {"fields":
                       [...], "rows": [[...]]}} | {"raw": base64 text} | {"empty": true}]}
                       (the next request gets this reply instead of its handler's; "success"
                       true is added unless the results name it)
  login_redirect       {"target": "host[:port]"}  (every first login is sent there from now on;
                       an empty target ends the redirects)
  faults               (the armed faults, and how many replies a stall holds now)
  push                 {"session": id, "type": 100002, "message": text, "params": [...]}
                       (type 100001 also ends the session)
  sessions             (the open sessions)
  stop                 (stops the server)
"""

from __future__ import annotations

import base64
import binascii
import json
import socket
import threading

from .errors import SESSION_ENDED_CODE
from .faults import DROP_BEFORE_REPLY, TRICKLE_REPLY
from .handlers import Reply
from .params import params_to_json
from .sessions import SESSION_ENDED_MESSAGE, TEXT_MESSAGE, server_message_text
from .tdata import TData

_MAX_LINE = 1024 * 1024
DEFAULT_INJECTED_ERROR = "Error injected through the stand-in's control port"


class CommandError(Exception):
    pass


class ControlChannel:
    def __init__(self, server) -> None:
        self.server = server

    def accept(self, sock: socket.socket, address) -> None:
        threading.Thread(target=self._serve, args=(sock,), name="control", daemon=True).start()

    def _serve(self, sock: socket.socket) -> None:
        with sock, sock.makefile("rwb") as stream:
            while not self.server.stopping.is_set():
                line = stream.readline(_MAX_LINE + 1)
                if not line:
                    return
                if len(line) > _MAX_LINE:
                    self._answer(stream, {"ok": False, "error": "command line too long"})
                    return
                if not line.strip():
                    continue
                self._answer(stream, self.run_line(line))

    @staticmethod
    def _answer(stream, answer: dict) -> None:
        stream.write(json.dumps(answer).encode("utf-8") + b"\n")
        stream.flush()

    def run_line(self, line: bytes) -> dict:
        try:
            command = json.loads(line.decode("utf-8"))
            if not isinstance(command, dict) or not isinstance(command.get("cmd"), str):
                raise CommandError('a command is a JSON object with a "cmd" text')
            handler = getattr(self, "_cmd_" + command["cmd"], None)
            if handler is None:
                raise CommandError(f"unknown command {command['cmd']!r}")
            return {"ok": True, **(handler(command) or {})}
        except (CommandError, ValueError, TypeError) as error:
            return {"ok": False, "error": str(error)}

    # -- commands
    def _cmd_ping(self, command: dict) -> dict:
        return {"port": self.server.port}

    def _cmd_drop_next(self, command: dict) -> None:
        self.server.faults.arm_drop(command.get("when", DROP_BEFORE_REPLY),
                                    _text(command, "path", ""))

    def _cmd_refuse_next_handshake(self, command: dict) -> None:
        reason = _text(command, "reason", "Connection refused by the stand-in")
        self.server.faults.arm_refuse(reason, _skip(command))

    def _cmd_error_next(self, command: dict) -> None:
        code = command.get("code", -1)
        if not isinstance(code, int) or isinstance(code, bool) or not -2**31 <= code < 2**31:
            raise CommandError("code must be a 32-bit whole number")
        self.server.faults.arm_error(code, _text(command, "description", DEFAULT_INJECTED_ERROR),
                                     _text(command, "path", ""), _skip(command))

    def _cmd_end_session_next(self, command: dict) -> None:
        self.server.faults.arm_error(
            SESSION_ENDED_CODE,
            _text(command, "description", "The session has been ended by the server."))

    def _cmd_stall_next(self, command: dict) -> None:
        seconds = command.get("seconds", 3600)
        if not isinstance(seconds, (int, float)) or isinstance(seconds, bool) or seconds < 0:
            raise CommandError("seconds must be a number of 0 or more")
        self.server.faults.arm_stall(float(seconds), _text(command, "path", ""), _skip(command))

    def _cmd_trickle_next(self, command: dict) -> None:
        chunk = command.get("chunk", 1)
        if not isinstance(chunk, int) or isinstance(chunk, bool) or not 1 <= chunk <= 65536:
            raise CommandError("chunk must be a whole number from 1 to 65536")
        delay = command.get("delay", 0.001)
        if not isinstance(delay, (int, float)) or isinstance(delay, bool) or not 0 <= delay <= 1:
            raise CommandError("delay must be a number of seconds from 0 to 1")
        self.server.faults.arm_trickle(command.get("part", TRICKLE_REPLY), chunk, float(delay))

    def _cmd_flush_pushes_next(self, command: dict) -> None:
        self.server.faults.arm_flush_pushes()

    def _cmd_reply_next(self, command: dict) -> None:
        results = command.get("results") or []
        if isinstance(results, dict):
            results = list(results.items())
        if not isinstance(results, list) or not all(
                isinstance(item, (list, tuple)) and len(item) in (2, 3)
                and isinstance(item[0], str) for item in results):
            raise CommandError("results must be an object of names or a list of [name, value]")
        if not any(item[0].lower() == "success" for item in results):
            results = [("success", True), *results]
        attachments = command.get("attachments") or []
        if not isinstance(attachments, list):
            raise CommandError("attachments must be a list")
        self.server.faults.arm_reply(
            Reply([tuple(item) for item in results], [_attachment(item) for item in attachments]))

    def _cmd_login_redirect(self, command: dict) -> None:
        self.server.config.login_redirect = _text(command, "target", "")

    def _cmd_release(self, command: dict) -> None:
        self.server.faults.release()

    def _cmd_faults(self, command: dict) -> dict:
        return self.server.faults.armed()

    def _cmd_push(self, command: dict) -> dict:
        session_id = command.get("session")
        session = self.server.sessions.get(session_id) if isinstance(session_id, int) else None
        if session is None:
            raise CommandError(f"no session {session_id!r}")
        message_type = command.get("type", TEXT_MESSAGE)
        if not isinstance(message_type, int) or isinstance(message_type, bool) or \
                not 0 <= message_type < 2**32:
            raise CommandError("type must be an unsigned 32-bit number")
        text = _text(command, "message", "")
        params = command.get("params") or []
        if isinstance(params, dict):
            params = params_to_json(params.items())
        if not isinstance(params, list):
            raise CommandError("params must be a parameter list or an object of names")
        if message_type == SESSION_ENDED_MESSAGE:
            self.server.sessions.end(session, text)
        else:
            self.server.sessions.queue_push(
                session, server_message_text(message_type, text, params))
        return {"queued": len(session.pushes)}

    def _cmd_sessions(self, command: dict) -> dict:
        return {"sessions": [
            {"id": session.id, "user": session.user["NAME"], "application": session.app_type,
             "ended": session.ended,
             "connected": session.connection is not None, "pending_pushes": len(session.pushes)}
            for session in self.server.sessions.all()]}

    def _cmd_stop(self, command: dict) -> None:
        threading.Thread(target=self.server.stop, daemon=True).start()


def _attachment(item) -> TData | bytes:
    """One attachment of a canned reply: a result table, raw bytes or an empty frame."""
    if not isinstance(item, dict) or len(item) != 1:
        raise CommandError('an attachment is {"table": ...}, {"raw": base64} or {"empty": true}')
    kind, value = next(iter(item.items()))
    if kind == "empty":
        return b""
    if kind == "raw":
        if not isinstance(value, str):
            raise CommandError("raw must be base64 text")
        try:
            return base64.b64decode(value, validate=True)
        except binascii.Error as error:
            raise CommandError(f"raw is not base64: {error}") from error
    if kind == "table":
        if not isinstance(value, dict) or not isinstance(value.get("fields"), list):
            raise CommandError('a table is {"fields": [...], "rows": [[...], ...]}')
        return TData.from_rows(value["fields"], value.get("rows") or [])
    raise CommandError(f"unknown attachment kind {kind!r}")


def _text(command: dict, key: str, default: str) -> str:
    value = command.get(key, default)
    if not isinstance(value, str):
        raise CommandError(f"{key} must be text")
    return value


def _skip(command: dict) -> int:
    skip = command.get("skip", 0)
    if not isinstance(skip, int) or isinstance(skip, bool) or skip < 0:
        raise CommandError("skip must be a whole number of 0 or more")
    return skip
