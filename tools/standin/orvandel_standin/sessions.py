"""Logged-in sessions and the messages waiting to be pushed to them.

A session's id is the server connection id of the connection it logged in on, so the "sid" of
every frame names the session. A client that reconnects presents that id in its handshake and
gets it back while the session lives; its re-login then moves the session to the new connection.

Pushed messages wait in the session until a reply has been written on its connection: the
client looks for pushed bytes only between exchanges and takes everything buffered as one
message, so at most one message follows each reply.
"""

from __future__ import annotations

import collections
import itertools
import threading
from dataclasses import dataclass, field

from .json_values import compact
from .variants import days_to_iso, now_days

SESSION_ENDED_MESSAGE = 100001
TEXT_MESSAGE = 100002


@dataclass
class Session:
    id: int
    user: dict
    computer: str = ""
    computer_uid: str = ""
    app_type: str = ""
    ip_address: str = ""
    login_at: float = field(default_factory=now_days)
    last_request_at: float = field(default_factory=now_days)
    connection: object = None  # the connection the session is attached to, if any
    detached_at: float | None = None  # time.monotonic() when it lost its connection, if so
    ended: bool = False
    bytes_received: int = 0
    bytes_sent: int = 0
    pushes: collections.deque = field(default_factory=collections.deque)
    transactions: dict = field(default_factory=dict)  # open transactions by id

    def logged_user_entry(self) -> dict:
        """The session in the logged-user list form (empty and zero values left out)."""
        entry = {
            "sid": self.id, "id": self.user["ID"], "userName": self.user["NAME"],
            "label": self.user.get("LABEL", ""), "computer": self.computer,
            "ipAddress": self.ip_address, "lastLoginAt": days_to_iso(self.login_at),
            "lastRequestAt": days_to_iso(self.last_request_at),
            "bytesSent": self.bytes_sent & 0xFFFFFFFF,
            "bytesReceived": self.bytes_received & 0xFFFFFFFF,
            "applicationType": self.app_type,
        }
        return {key: value for key, value in entry.items() if value not in ("", 0)}


def server_message_text(message_type: int, text: str = "", params: list | None = None) -> str:
    message: dict = {}
    if message_type:
        message["_type"] = message_type
    if text:
        message["_message"] = text
    if params:
        message["_params"] = params
    return compact(message)


class SessionRegistry:
    def __init__(self, first_id: int = 1, on_gone=None) -> None:
        # Called with a session that was removed or ended (outside the registry's lock).
        self._on_gone = on_gone or (lambda session: None)
        self._lock = threading.Lock()
        self._sessions: dict[int, Session] = {}
        self._ids = itertools.count(first_id)
        self._used_ids: set[int] = set()

    def connection_id(self, presented: int = 0) -> int:
        """The server id of a new connection: the presented one while its session lives."""
        with self._lock:
            session = self._sessions.get(presented)
            if presented and session is not None and not session.ended:
                return presented
            while True:
                candidate = next(self._ids)
                if candidate not in self._used_ids:
                    self._used_ids.add(candidate)
                    return candidate

    def add(self, session: Session) -> Session:
        with self._lock:
            self._sessions[session.id] = session
            self._used_ids.add(session.id)
        return session

    def get(self, session_id: int) -> Session | None:
        with self._lock:
            return self._sessions.get(session_id)

    def remove(self, session_id: int) -> None:
        with self._lock:
            session = self._sessions.pop(session_id, None)
        if session is not None:
            self._on_gone(session)

    def all(self) -> list[Session]:
        with self._lock:
            return list(self._sessions.values())

    def of_user(self, user_name: str, computer: str = "") -> list[Session]:
        """The live sessions of the user ("" for every user), on the computer when one is
        named."""
        wanted = user_name.lower()
        return [session for session in self.all()
                if (not wanted or session.user["NAME"].lower() == wanted) and not session.ended
                and (not computer or session.computer.lower() == computer.lower())]

    def end(self, session: Session, text: str = "", tell: bool = True) -> None:
        """Ends a session: its next requests fail with the session-ended code. With ``tell``
        the client is also sent a session-ended message (not needed when the ending is the
        error reply itself)."""
        with self._lock:
            if session.ended:
                return
            session.ended = True
            if tell:
                session.pushes.append(server_message_text(SESSION_ENDED_MESSAGE, text))
        self._on_gone(session)

    def queue_push(self, session: Session, text: str) -> None:
        with self._lock:
            session.pushes.append(text)

    def take_push(self, session: Session) -> str | None:
        with self._lock:
            return session.pushes.popleft() if session.pushes else None

    def take_all_pushes(self, session: Session) -> str | None:
        """Every waiting message, one JSON object after the other; None when none waits."""
        with self._lock:
            if not session.pushes:
                return None
            pushed = "".join(session.pushes)
            session.pushes.clear()
            return pushed
