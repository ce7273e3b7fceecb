"""Frames and messages after the handshake.

A frame is a signed 32-bit big-endian byte count and that many bytes. A message is one JSON
frame followed by one frame per element of its "data" array. Requests carry the keys time, tid,
cid, sid, app, request, params and data; replies tid, cid, sid, app, time, results and data.
Zero, empty and false values are left out when writing.
"""

from __future__ import annotations

import json
import re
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


class OversizedRequest(FormatError):
    """A request frame larger than the limit: answered at once, then read past (skip_request)."""

    def __init__(self, message: str, length: int) -> None:
        super().__init__(message)
        self.length = length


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

    def skip(self, count: int, consumer=None) -> None:
        """Reads past ``count`` bytes, handing each chunk to ``consumer`` when given."""
        left = count
        while left > 0:
            if not self.buffer:
                self.recv_more()
            take = min(left, len(self.buffer))
            if consumer is not None:
                consumer(bytes(self.buffer[:take]))
            del self.buffer[:take]
            left -= take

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


def read_frame_length(reader: SocketReader, cap: int | None, what: str) -> int:
    length = struct.unpack(">i", reader.read_exact(4))[0]
    if length < 0:
        raise FrameError(f"{what} frame announces a negative length ({length})")
    if cap is not None and length > cap:
        raise FrameError(f"{what} frame of {length} bytes is larger than the limit of {cap}")
    return length


def _over_limit(what: str, length: int, cap: int) -> str:
    return f"the {what} frame of {length} bytes is larger than the limit of {cap} bytes"


class _DataItemCounter:
    """Counts the items of the top-level "data" array of a JSON object fed in chunks, without
    keeping the text: what follows a request frame too large to read is one frame per item."""

    _STRING_END = re.compile(rb'["\\]')

    def __init__(self) -> None:
        self.depth = 0
        self.in_string = False
        self.escaped = False
        self.key = bytearray()
        self.expect_key = False
        self.reading_key = False
        self.value_key = b""
        self.counting = False
        self.commas = 0
        self.seen_item = False
        self.count = 0

    def feed(self, chunk: bytes) -> None:
        index, end = 0, len(chunk)
        while index < end:
            if self.in_string:
                if self.escaped:
                    self.escaped = False
                    index += 1
                    continue
                found = self._STRING_END.search(chunk, index)
                stop = found.start() if found else end
                if self.reading_key and len(self.key) < 16:
                    self.key += chunk[index:stop][:16]
                if found is None:
                    return
                index = stop + 1
                if chunk[stop] == 0x5C:
                    self.escaped = True
                else:
                    self.in_string = False
                    if self.reading_key:
                        self.reading_key = False
                        self.value_key = bytes(self.key).lower()
                continue
            byte = chunk[index]
            index += 1
            if byte in b" \t\r\n":
                continue
            if self.depth == 2 and self.counting and byte not in b",]":
                self.seen_item = True
            if byte == 0x22:
                self.in_string = True
                if self.depth == 1 and self.expect_key:
                    self.reading_key, self.expect_key = True, False
                    self.key.clear()
            elif byte in b"{[":
                self.depth += 1
                if self.depth == 1:
                    self.expect_key = True
                elif self.depth == 2 and byte == 0x5B and self.value_key == b"data":
                    self.counting, self.commas, self.seen_item = True, 0, False
            elif byte in b"}]":
                if self.depth == 2 and self.counting:
                    self.counting = False
                    self.count = self.commas + 1 if self.seen_item else 0
                self.depth -= 1
            elif byte == 0x2C:
                if self.depth == 1:
                    self.expect_key = True
                elif self.depth == 2 and self.counting:
                    self.commas += 1


def skip_request(reader: SocketReader, length: int) -> None:
    """Reads past a request whose frame was too large to read: the frame, then one attachment
    frame per item its "data" array announces, so the next request is read in step."""
    counter = _DataItemCounter()
    reader.skip(length, counter.feed)
    for _ in range(counter.count):
        reader.skip(read_frame_length(reader, None, "attachment"))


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

    FrameError: the stream cannot be followed any further. OversizedRequest: the request frame
    is larger than the limit; skip_request reads past it once it is answered. A JSON object that
    is readable but not a valid request, or one over a limit of its attachments, leaves
    ``problem`` set instead, once all of its frames are consumed.
    """
    length = read_frame_length(reader, None, "request")
    if length > limits.max_frame:
        raise OversizedRequest(_over_limit("request", length, limits.max_frame), length)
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
        # Read past, then answered: the limit is the request's fault, not the stream's.
        for _ in items:
            request.size += _skip_frame(reader)
        request.problem = (f"The request carries {len(items)} attachments, more than the "
                           f"limit of {limits.max_attachments}")
        return request
    try:
        for item in items:
            attachment = _attachment_item(item)
            request.attachments.append(attachment)
            attachment.size = read_frame_length(reader, None, "attachment")
            request.size += attachment.size
            if attachment.size > limits.max_attachment:
                reader.skip(attachment.size)
                request.problem = request.problem or (
                    "T" + _over_limit("attachment", attachment.size, limits.max_attachment)[1:])
                continue
            attachment.body = tempfile.SpooledTemporaryFile(max_size=SWITCH_SIZE)
            reader.copy_into(attachment.body, attachment.size)
        if request.problem is None:
            _fill_request(request, members)
    except ServerError as error:
        request.problem = error.description
    except BaseException:
        request.close()
        raise
    return request


def _skip_frame(reader: SocketReader) -> int:
    length = read_frame_length(reader, None, "attachment")
    reader.skip(length)
    return length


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
