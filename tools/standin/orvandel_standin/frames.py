"""Frames and messages after the handshake.

A frame is a signed 32-bit big-endian byte count and that many bytes. A message is one JSON
frame followed by one frame per element of its "data" array. Requests carry the keys time, tid,
cid, sid, app, request, params and data; replies tid, cid, sid, app, time, results and data.
Zero, empty and false values are left out when writing.
"""

from __future__ import annotations

import json
import socket
import struct
import tempfile
from dataclasses import dataclass, field

from .errors import FormatError, ServerError
from .json_values import compact, format_double, parse_double
from .params import Params, params_from_json
from .variants import iso_to_days

SWITCH_SIZE = 262144  # attachments above this size are kept in a temporary file
_CHUNK = 65536


class StreamClosed(Exception):
    """The peer closed the connection (or it broke) between or inside messages."""


class FrameError(FormatError):
    """A message that cannot be read to its end: the stream is out of step and must close."""


@dataclass
class Limits:
    max_frame: int = 64 * 1024 * 1024
    max_attachment: int = 1024 * 1024 * 1024
    max_attachments: int = 1024


class SocketReader:
    """Buffered reads from a socket (plain or TLS) with exact-length helpers."""

    def __init__(self, sock: socket.socket, initial: bytes = b"") -> None:
        self.sock = sock
        self.buffer = bytearray(initial)
        self.bytes_read = 0

    def recv_more(self) -> None:
        try:
            chunk = self.sock.recv(_CHUNK)
        except (ConnectionError, OSError) as error:
            if isinstance(error, socket.timeout):
                raise
            raise StreamClosed(str(error)) from error
        if not chunk:
            raise StreamClosed("connection closed by the peer")
        self.bytes_read += len(chunk)
        self.buffer += chunk

    def read_exact(self, count: int) -> bytes:
        while len(self.buffer) < count:
            self.recv_more()
        chunk = bytes(self.buffer[:count])
        del self.buffer[:count]
        return chunk

    def copy_into(self, target, count: int) -> None:
        """Moves exactly ``count`` bytes into a file object, in chunks."""
        left = count
        while left > 0:
            if not self.buffer:
                self.recv_more()
            take = min(left, len(self.buffer))
            target.write(self.buffer[:take])
            del self.buffer[:take]
            left -= take


def read_frame_length(reader: SocketReader, cap: int, what: str) -> int:
    length = struct.unpack(">i", reader.read_exact(4))[0]
    if length < 0:
        raise FrameError(f"{what} frame announces a negative length ({length})")
    if length > cap:
        raise FrameError(f"{what} frame of {length} bytes is larger than the limit of {cap}")
    return length


def frame(payload: bytes) -> bytes:
    if len(payload) > 0x7FFFFFFF:
        raise FormatError("a frame holds at most 2147483647 bytes")
    return struct.pack(">i", len(payload)) + payload


@dataclass
class Attachment:
    type: str = ""
    announced: int = 0
    encoded: bool = False
    size: int = 0
    body: object = None  # a spooled temporary file holding the bytes

    def read(self) -> bytes:
        self.body.seek(0)
        return self.body.read()

    def close(self) -> None:
        if self.body is not None:
            self.body.close()


@dataclass
class Request:
    path: str | None = None
    tid: int = 0
    cid: int = 0
    sid: int = 0
    app: str = ""
    time: float = 0.0
    params: Params = field(default_factory=Params)
    attachments: list[Attachment] = field(default_factory=list)
    size: int = 0
    problem: str | None = None  # set when the frames were read but the JSON is not a request

    def close(self) -> None:
        for attachment in self.attachments:
            attachment.close()


def _members(obj: dict) -> dict:
    # Frame keys are matched without regard to case; a repeated key keeps its later value.
    return {key.lower(): value for key, value in obj.items()}


def _int_member(members: dict, key: str) -> int:
    value = members.get(key, 0)
    if isinstance(value, bool):
        raise ServerError(f"The key '{key}' is not a whole number")
    if isinstance(value, int):
        return value
    if isinstance(value, float) and value.is_integer():
        return int(value)
    if isinstance(value, str):
        try:
            return int(value.strip())
        except ValueError:
            pass
    raise ServerError(f"The key '{key}' is not a whole number")


def _time_member(members: dict) -> float:
    value = members.get("time", 0)
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(value)
    if isinstance(value, str):
        days = iso_to_days(value)
        if days is not None:
            return days
        try:
            return parse_double(value)
        except FormatError as error:
            raise ServerError("The key 'time' is not a date-time") from error
    raise ServerError("The key 'time' is not a date-time")


def read_request(reader: SocketReader, limits: Limits) -> Request:
    """Reads one request message with all of its attachment frames.

    FrameError: the stream cannot be followed any further. A JSON object that is readable but
    not a valid request leaves ``problem`` set instead, once all of its frames are consumed.
    """
    length = read_frame_length(reader, limits.max_frame, "request")
    payload = reader.read_exact(length)
    request = Request(size=length)
    try:
        document = json.loads(payload.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError) as error:
        raise FrameError(f"the request frame is not UTF-8 JSON text: {error}") from error
    if not isinstance(document, dict):
        raise FrameError("the request frame is not a JSON object")
    members = _members(document)
    items = members.get("data")
    if items is None:
        items = []
    if not isinstance(items, list):
        raise FrameError("the request's 'data' is not an array")
    if len(items) > limits.max_attachments:
        raise FrameError(f"the request announces {len(items)} attachments, more than the "
                         f"limit of {limits.max_attachments}")
    try:
        for item in items:
            attachment = _attachment_item(item)
            request.attachments.append(attachment)
            attachment.size = read_frame_length(reader, limits.max_attachment, "attachment")
            attachment.body = tempfile.SpooledTemporaryFile(max_size=SWITCH_SIZE)
            reader.copy_into(attachment.body, attachment.size)
            request.size += attachment.size
        _fill_request(request, members)
    except ServerError as error:
        request.problem = error.description
    except BaseException:
        request.close()
        raise
    return request


def _attachment_item(item) -> Attachment:
    if not isinstance(item, dict):
        return Attachment()  # an item without members: its frame still follows
    members = _members(item)
    kind = members.get("type", "")
    announced = members.get("size", 0)
    return Attachment(type=kind if isinstance(kind, str) else "",
                      announced=announced if isinstance(announced, int) else 0,
                      encoded=members.get("encoded") is True)


def _fill_request(request: Request, members: dict) -> None:
    path = members.get("request")
    if not isinstance(path, str) or not path:
        raise ServerError("The request names no request path")
    request.path = path
    request.tid = _int_member(members, "tid")
    request.cid = _int_member(members, "cid")
    request.sid = _int_member(members, "sid")
    request.time = _time_member(members)
    app = members.get("app", "")
    request.app = app if isinstance(app, str) else ""
    try:
        request.params = params_from_json(members.get("params"))
    except FormatError as error:
        raise ServerError(str(error)) from error


@dataclass
class OutgoingAttachment:
    data: bytes
    type: str = ""
    encoded: bool = False


def encode_reply(results: list, attachments: list[OutgoingAttachment], *, tid: int = 0,
                 cid: int = 0, sid: int = 0, app: str = "", time_days: float = 0.0) -> bytes:
    """All frames of one reply, ready for a single write. ``results`` is the wire array."""
    document: dict = {}
    if tid:
        document["tid"] = tid
    if cid:
        document["cid"] = cid
    if sid:
        document["sid"] = sid
    if app:
        document["app"] = app
    if time_days:
        document["time"] = format_double(time_days)
    if results:
        document["results"] = results
    if attachments:
        items = []
        for attachment in attachments:
            item: dict = {}
            if attachment.type:
                item["type"] = attachment.type
            if attachment.data:
                item["size"] = len(attachment.data)
            if attachment.encoded:
                item["encoded"] = True
            items.append(item)
        document["data"] = items
    parts = [frame(compact(document).encode("utf-8"))]
    parts.extend(frame(attachment.data) for attachment in attachments)
    return b"".join(parts)
