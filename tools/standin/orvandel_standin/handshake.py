"""The handshake: "ORVAnDEl" and the client's connection information, answered by ours.

Neither direction has a length prefix or terminator. The client writes the magic and its JSON
object in one write and waits; we read until the object is complete (tracking strings and
nesting), then answer with one JSON object in one write.
"""

from __future__ import annotations

import json
from dataclasses import dataclass

from .errors import FormatError
from .frames import SocketReader
from .json_values import compact
from .variants import days_to_iso, now_days

MAGIC = b"ORVAnDEl"
TLS_HANDSHAKE_RECORD = 0x16  # first byte of a TLS ClientHello


@dataclass
class ClientInfo:
    client_connection_id: int = 0
    server_connection_id: int = 0
    app: str = ""
    mac_address: str = ""
    computer: str = ""
    ip_address: str = ""
    os: str = ""
    reason: str = "crConnect"
    raw: dict | None = None

    @property
    def is_reconnect(self) -> bool:
        return self.reason == "crReconnect"


def _json_object_end(data: bytes) -> int | None:
    """Index just past the top-level JSON object at the start of ``data`` (white space first
    allowed), or None while it is incomplete. FormatError when it cannot be an object."""
    depth = 0
    in_string = False
    escaped = False
    started = False
    for index, byte in enumerate(data):
        if not started:
            if byte in b" \t\r\n":
                continue
            if byte != ord("{"):
                raise FormatError("the connection information is not a JSON object")
            started = True
            depth = 1
            continue
        if in_string:
            if escaped:
                escaped = False
            elif byte == ord("\\"):
                escaped = True
            elif byte == ord('"'):
                in_string = False
        elif byte == ord('"'):
            in_string = True
        elif byte in b"{[":
            depth += 1
        elif byte in b"}]":
            depth -= 1
            if depth == 0:
                return index + 1
    return None


def read_client_hello(reader: SocketReader, cap: int = 65536) -> ClientInfo:
    """Reads the magic and the client's connection information (FormatError when it is not)."""
    magic = reader.read_exact(len(MAGIC))
    if magic != MAGIC:
        raise FormatError(f"the connection does not begin with the handshake magic: {magic!r}")
    while True:
        end = _json_object_end(bytes(reader.buffer))
        if end is not None:
            break
        if len(reader.buffer) > cap:
            raise FormatError(f"the connection information is longer than {cap} bytes")
        reader.recv_more()
    text = reader.read_exact(end)
    try:
        document = json.loads(text.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError) as error:
        raise FormatError(f"the connection information is not JSON text: {error}") from error
    members = {key.lower(): value for key, value in document.items()}

    def integer(key: str) -> int:
        value = members.get(key.lower(), 0)
        return value if isinstance(value, int) and not isinstance(value, bool) else 0

    def text_of(key: str) -> str:
        value = members.get(key.lower(), "")
        return value if isinstance(value, str) else ""

    return ClientInfo(
        client_connection_id=integer("clientConnectionID"),
        server_connection_id=integer("serverConnectionID"),
        app=text_of("app"), mac_address=text_of("MACAddress"), computer=text_of("computer"),
        ip_address=text_of("IPAddress"), os=text_of("os"),
        reason=text_of("reason") or "crConnect", raw=document)


def server_hello(client: ClientInfo, server_connection_id: int,
                 refused_reason: str | None = None) -> bytes:
    """Our connection information: identifiers and the time stamp, or the refusal."""
    reply: dict = {}
    if client.client_connection_id:
        reply["clientConnectionID"] = client.client_connection_id
    if server_connection_id and refused_reason is None:
        reply["serverConnectionID"] = server_connection_id
    reply["lastConnected"] = days_to_iso(now_days())
    if refused_reason is not None:
        reply["refused"] = True
        if refused_reason:
            reply["refusedReason"] = refused_reason
    return compact(reply).encode("utf-8")
