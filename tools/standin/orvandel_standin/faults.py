"""One-shot faults armed through the control port.

Each fault applies to the next handshake or request of any connection and is then disarmed.
"""

from __future__ import annotations

import threading
import time
from dataclasses import dataclass

DROP_BEFORE_REPLY = "before_reply"
DROP_AFTER_REPLY = "after_reply"
DROP_INSTEAD_OF_REPLY = "instead_of_reply"  # the request is carried out, its reply never sent
TRICKLE_REPLY = "reply"
TRICKLE_HANDSHAKE = "handshake"


@dataclass
class TrickleFault:
    """Write the next answer in pieces of ``chunk`` bytes, ``delay`` seconds apart."""
    chunk: int
    delay: float


@dataclass
class ErrorFault:
    code: int
    description: str
    path: str = ""  # only requests to this path count; empty: any request
    skip: int = 0   # counted requests that pass before the error


@dataclass
class StallFault:
    seconds: float
    path: str = ""  # only requests to this path count; empty: any request
    skip: int = 0   # counted requests that pass before the stall


@dataclass
class DropFault:
    when: str
    path: str = ""  # only a request to this path is dropped; empty: any request


def _due(fault: ErrorFault | StallFault | None, path: str) -> bool:
    """Whether an armed fault takes this request: one of its path (any, when it names none)
    once the requests it lets pass have passed, which this counts down."""
    if fault is None or (fault.path and fault.path != path):
        return False
    if fault.skip > 0:
        fault.skip -= 1
        return False
    return True


class Faults:
    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._drop: DropFault | None = None
        self._refuse: str | None = None
        self._refuse_skip = 0  # handshakes that pass before the refusal
        self._error: ErrorFault | None = None
        self._stall: StallFault | None = None
        self._stalling = 0  # replies held by a stall right now
        self._trickle: dict[str, TrickleFault] = {}
        self._flush_pushes = False
        self._reply = None  # a canned reply for the next request
        self._release = threading.Event()

    def arm_drop(self, when: str, path: str = "") -> None:
        if when not in (DROP_BEFORE_REPLY, DROP_AFTER_REPLY, DROP_INSTEAD_OF_REPLY):
            raise ValueError(f"'when' must be {DROP_BEFORE_REPLY}, {DROP_AFTER_REPLY} or "
                             f"{DROP_INSTEAD_OF_REPLY}")
        with self._lock:
            self._drop = DropFault(when, path)

    def arm_refuse(self, reason: str, skip: int = 0) -> None:
        with self._lock:
            self._refuse = reason
            self._refuse_skip = skip

    def arm_error(self, code: int, description: str, path: str = "", skip: int = 0) -> None:
        with self._lock:
            self._error = ErrorFault(code, description, path, skip)

    def arm_stall(self, seconds: float, path: str = "", skip: int = 0) -> None:
        with self._lock:
            self._stall = StallFault(seconds, path, skip)
            self._release.clear()

    def arm_trickle(self, part: str, chunk: int, delay: float) -> None:
        if part not in (TRICKLE_REPLY, TRICKLE_HANDSHAKE):
            raise ValueError(f"'part' must be {TRICKLE_REPLY} or {TRICKLE_HANDSHAKE}")
        with self._lock:
            self._trickle[part] = TrickleFault(chunk, delay)

    def arm_flush_pushes(self) -> None:
        with self._lock:
            self._flush_pushes = True

    def arm_reply(self, reply) -> None:
        with self._lock:
            self._reply = reply

    def take_reply(self):
        with self._lock:
            reply, self._reply = self._reply, None
            return reply

    def release(self) -> None:
        """Ends a stall in progress (and disarms one not yet taken)."""
        with self._lock:
            self._stall = None
        self._release.set()

    def take_drop(self, path: str = "") -> str | None:
        """When the connection is to be dropped at this request: before or after its reply."""
        with self._lock:
            drop = self._drop
            if drop is None or (drop.path and drop.path != path):
                return None
            self._drop = None
            return drop.when

    def take_refuse(self) -> str | None:
        with self._lock:
            if self._refuse is not None and self._refuse_skip > 0:
                self._refuse_skip -= 1
                return None
            reason, self._refuse = self._refuse, None
            return reason

    def take_error(self, path: str = "") -> ErrorFault | None:
        with self._lock:
            error = self._error
            if not _due(error, path):
                return None
            self._error = None
            return error

    def take_stall(self, path: str = "") -> float | None:
        """How long to hold the reply to a request to this path back, if at all."""
        with self._lock:
            stall = self._stall
            if not _due(stall, path):
                return None
            self._stall = None
            return stall.seconds

    def take_trickle(self, part: str) -> TrickleFault | None:
        with self._lock:
            return self._trickle.pop(part, None)

    def take_flush_pushes(self) -> bool:
        with self._lock:
            flush, self._flush_pushes = self._flush_pushes, False
            return flush

    def wait_stall(self, seconds: float, stopping: threading.Event) -> None:
        """Sleeps for the stall, ending early on release or server stop."""
        deadline = time.monotonic() + seconds
        with self._lock:
            self._stalling += 1
        try:
            while not self._release.is_set() and not stopping.is_set():
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                self._release.wait(min(0.05, left))
        finally:
            with self._lock:
                self._stalling -= 1

    def armed(self) -> dict:
        with self._lock:
            return {"drop": None if self._drop is None else vars(self._drop), "refuse": self._refuse,
                    "error": None if self._error is None else vars(self._error),
                    "stall": None if self._stall is None else vars(self._stall),
                    "stalling": self._stalling,
                    "trickle": {part: vars(fault) for part, fault in self._trickle.items()},
                    "flush_pushes": self._flush_pushes,
                    "reply": self._reply is not None}
