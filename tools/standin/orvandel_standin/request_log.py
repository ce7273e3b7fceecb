"""The request log: one JSON line per request, written as the request is answered.

A line holds the path, the parameter names in order with their value kinds, the attachment
sizes and the frame identifiers, never a parameter value (so no password reaches the log).
"""

from __future__ import annotations

import json
import threading

from .frames import Request
from .json_values import json_kind
from .variants import days_to_iso, now_days


class RequestLog:
    def __init__(self, path: str | None) -> None:
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def close(self) -> None:
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None

    def write(self, connection_id: int, request: Request, outcome: str, **extra) -> None:
        if self._file is None:
            return
        entry = {
            "at": days_to_iso(now_days()),
            "connection": connection_id,
            "path": request.path,
            "tid": request.tid,
            "cid": request.cid,
            "sid": request.sid,
            "params": [param.name for param in request.params],
            "kinds": [json_kind(param.raw, param.present) for param in request.params],
            "attachments": [attachment.size for attachment in request.attachments],
            "outcome": outcome,
        }
        entry.update(extra)
        line = json.dumps(entry, ensure_ascii=False)
        with self._lock:
            if self._file:
                self._file.write(line + "\n")
                self._file.flush()
