"""Errors of the stand-in and the text form in which the client expects a failed request.

The text form is seven name=value lines (ExceptionClass, Module, Class, Method, ErrorCode,
Severity, Description), each followed by "###" CR LF. The client splits at that separator
only, so a description may hold plain line breaks.
"""

from __future__ import annotations

import os
import sys

SEPARATOR = "###\r\n"
SESSION_ENDED_CODE = 159
SEVERITIES = ("esInfo", "esWarning", "esError", "esCritical")

# What the Module line names: this program's own file.
_MODULE = os.path.abspath(sys.argv[0]) if sys.argv and sys.argv[0] else "standin.py"


class FormatError(Exception):
    """Bytes or text from a peer that do not follow the wire format."""


class ServerError(Exception):
    """A request that fails; the connection answers it with the error text form."""

    def __init__(self, description: str, *, code: int = -1, method: str = "",
                 cls: str = "TStandInServer", exception_class: str = "EServerError",
                 severity: str = "esError"):
        super().__init__(description)
        self.description = description
        self.code = code
        self.method = method
        self.cls = cls
        self.exception_class = exception_class
        self.severity = severity

    def text(self) -> str:
        return error_text(self.exception_class, self.cls, self.method, self.code,
                          self.severity, self.description)


class SessionEnded(ServerError):
    """The server has ended the session: the client turns code 159 into a session-ended message."""

    def __init__(self, description: str = "The session has been ended by the server.", *,
                 method: str = ""):
        super().__init__(description, code=SESSION_ENDED_CODE, method=method)


def error_text(exception_class: str, cls: str, method: str, code: int, severity: str,
               description: str, module: str | None = None) -> str:
    if severity not in SEVERITIES:
        raise ValueError(f"unknown severity {severity!r}")
    lines = (
        f"ExceptionClass={exception_class}",
        f"Module={module if module is not None else _MODULE}",
        f"Class={cls}",
        f"Method={method}",
        f"ErrorCode={int(code)}",
        f"Severity={severity}",
        f"Description={description}",
    )
    return "".join(line + SEPARATOR for line in lines)


def split_error_text(text: str) -> list[str]:
    """The data lines of an error text: a trailing separator gives no empty last line."""
    if not text:
        return []
    parts = text.split(SEPARATOR)
    if parts and parts[-1] == "":
        parts.pop()
    return parts


def error_line_value(lines: list[str], name: str) -> str:
    """Value of the first line whose name matches without regard to case ("" when none)."""
    wanted = name.lower()
    for line in lines:
        key, sep, value = line.partition("=")
        if sep and key.lower() == wanted:
            return value
    return ""
