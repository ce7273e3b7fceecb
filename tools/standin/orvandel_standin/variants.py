"""Typed values as the wire carries them.

A value keeps the variant type code it travels with (the OLE Automation numbers plus the two
string codes of the client's run-time library), so a table read from bytes writes back to the
same bytes. Date-times are doubles counting days since 1899-12-30.
"""

from __future__ import annotations

import datetime as _dt
import math
import re
from dataclasses import dataclass

from .errors import FormatError

# Base type codes (low 12 bits of a type word).
VT_EMPTY = 0
VT_NULL = 1
VT_I2 = 2
VT_I4 = 3
VT_R4 = 4
VT_R8 = 5
VT_CY = 6
VT_DATE = 7
VT_OLESTR = 8
VT_DISPATCH = 9
VT_ERROR = 10
VT_BOOL = 11
VT_VARIANT = 12
VT_UNKNOWN = 13
VT_DECIMAL = 14
VT_I1 = 16
VT_UI1 = 17
VT_UI2 = 18
VT_UI4 = 19
VT_I8 = 20
VT_UI8 = 21
VT_ANSISTR = 256
VT_USTR = 258

VT_TYPEMASK = 0x0FFF
VT_ARRAY = 0x2000
VT_BYREF = 0x4000

# Element sizes of arrays whose items are stored as raw memory.
RAW_ELEMENT_SIZES = {
    VT_I2: 2, VT_I4: 4, VT_R4: 4, VT_R8: 8, VT_CY: 8, VT_DATE: 8, VT_BOOL: 2,
    VT_I1: 1, VT_UI1: 1, VT_UI2: 2, VT_UI4: 4, VT_I8: 8, VT_UI8: 8,
}
# struct codes (little-endian) of those raw items.
RAW_ELEMENT_STRUCT = {
    VT_I2: "h", VT_I4: "i", VT_R4: "f", VT_R8: "d", VT_CY: "q", VT_DATE: "d", VT_BOOL: "h",
    VT_I1: "b", VT_UI1: "B", VT_UI2: "H", VT_UI4: "I", VT_I8: "q", VT_UI8: "Q",
}
STRING_ELEMENT_TYPES = (VT_OLESTR, VT_ANSISTR, VT_USTR)

# Names of the base types in the JSON and XML forms.
TYPE_NAMES = {
    VT_EMPTY: "empty", VT_NULL: "null", VT_I2: "small", VT_I4: "int", VT_R4: "single",
    VT_R8: "double", VT_CY: "currency", VT_DATE: "date", VT_OLESTR: "string",
    VT_ANSISTR: "string", VT_USTR: "string", VT_BOOL: "bool", VT_VARIANT: "variant",
    VT_I1: "short", VT_UI1: "byte", VT_UI2: "word", VT_UI4: "uint32", VT_I8: "int64",
    VT_UI8: "uint64",
}


@dataclass(frozen=True)
class Variant:
    """One typed value.

    ``value`` by type: None for empty and null; int for the integer codes; float for
    4, 5, 6 and 7 (the date as days); bool for 11; str for the string codes (an 8-bit string
    holds its bytes as ``bytes``); for arrays (vt & VT_ARRAY) a list of item values for string
    and variant arrays (items of a variant array are Variants) and a list of numbers/bools for
    raw arrays, except that byte arrays (VT_ARRAY|VT_UI1) hold ``bytes``.
    """

    vt: int
    value: object = None

    @property
    def base(self) -> int:
        return self.vt & VT_TYPEMASK

    @property
    def is_array(self) -> bool:
        return bool(self.vt & VT_ARRAY)

    def __repr__(self) -> str:  # compact form for test failures
        return f"Variant(0x{self.vt:04X}, {self.value!r})"


UNASSIGNED = Variant(VT_EMPTY)
NULL = Variant(VT_NULL)


def ustr(text: str) -> Variant:
    return Variant(VT_USTR, text)


def olestr(text: str) -> Variant:
    return Variant(VT_OLESTR, text)


def boolean(flag: bool) -> Variant:
    return Variant(VT_BOOL, bool(flag))


def int32(number: int) -> Variant:
    return Variant(VT_I4, int(number))


def int64(number: int) -> Variant:
    return Variant(VT_I8, int(number))


def double(number: float) -> Variant:
    return Variant(VT_R8, float(number))


def date(days: float) -> Variant:
    return Variant(VT_DATE, float(days))


def byte_array(data: bytes) -> Variant:
    return Variant(VT_ARRAY | VT_UI1, bytes(data))


def string_array(items, vt: int = VT_OLESTR) -> Variant:
    return Variant(VT_ARRAY | vt, [str(item) for item in items])


def variant_array(items) -> Variant:
    return Variant(VT_ARRAY | VT_VARIANT, [from_python(item) for item in items])


def from_python(value) -> Variant:
    """The natural typed value of a plain Python value."""
    if isinstance(value, Variant):
        return value
    if value is None:
        return NULL
    if isinstance(value, bool):
        return boolean(value)
    if isinstance(value, int):
        return int32(value) if -2**31 <= value < 2**31 else int64(value)
    if isinstance(value, float):
        return double(value)
    if isinstance(value, str):
        return ustr(value)
    if isinstance(value, (bytes, bytearray)):
        return byte_array(value)
    if isinstance(value, _dt.datetime):
        return date(datetime_to_days(value))
    if isinstance(value, (list, tuple)):
        return variant_array(value)
    raise FormatError(f"no typed value for {type(value).__name__}")


# --- date-times ---------------------------------------------------------------------------

_EPOCH = _dt.datetime(1899, 12, 30)
EMPTY_DATES = (0.0, -700000.0)


def datetime_to_days(moment: _dt.datetime) -> float:
    """Days since 1899-12-30; an aware moment is taken in UTC.

    Before the epoch the whole days count down while the time of day still counts up, so
    1899-12-29 06:00 is -1.25 (the client's date-time convention, not a plain difference).
    """
    if moment.tzinfo is not None:
        moment = moment.astimezone(_dt.timezone.utc).replace(tzinfo=None)
    day = (moment.date() - _EPOCH.date()).days
    seconds = (moment - _dt.datetime.combine(moment.date(), _dt.time())).total_seconds()
    fraction = seconds / 86400.0
    return day + fraction if day >= 0 else day - fraction


def linear_days(days: float) -> float:
    """A day count of the client's convention on a plain number line, as date-time columns
    store it so that they sort and compare as the moments do: 1899-12-29 06:00 (-1.25) is
    -0.75, 18:00 (-1.75) -0.25. Counts from the epoch on stay as they are. Exact: the whole
    days and the time of day are the same numbers, only the sign of the time differs."""
    if days >= 0 or not math.isfinite(days):
        return days
    whole = math.trunc(days)
    return days if whole == days else whole + (whole - days)


def client_days(linear: float) -> float:
    """The client's day count of a stored one (the inverse of linear_days)."""
    if linear >= 0 or not math.isfinite(linear):
        return linear
    whole = math.floor(linear)
    return linear if whole == linear else whole - (linear - whole)


def days_to_datetime(days: float) -> _dt.datetime:
    """The naive UTC moment of a day count, to the millisecond."""
    if not math.isfinite(days):
        raise FormatError("date-time is not a finite number")
    whole = int(days)  # toward zero
    fraction = abs(days - whole)
    millis = round(fraction * 86400000.0)
    try:
        return _EPOCH + _dt.timedelta(days=whole, milliseconds=millis)
    except OverflowError as error:
        raise FormatError(f"date-time {days} is out of range") from error


def now_days() -> float:
    return datetime_to_days(_dt.datetime.now(_dt.timezone.utc))


def days_to_iso(days: float) -> str:
    """yyyy-mm-ddThh:nn:ss.zzzZ of a day count."""
    moment = days_to_datetime(days)
    return (f"{moment.year:04d}-{moment.month:02d}-{moment.day:02d}T{moment.hour:02d}:"
            f"{moment.minute:02d}:{moment.second:02d}.{moment.microsecond // 1000:03d}Z")


_ISO = re.compile(r"^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?"
                  r"\s*(Z|[+-]\d{2}(?::?\d{2})?)?\s*$", re.IGNORECASE)


def iso_to_days(text: str) -> float | None:
    """The day count of an ISO 8601 date and time (UTC result); None when it does not parse.

    A time without a zone designator is taken as UTC.
    """
    match = _ISO.match(text)
    if not match:
        return None
    year, month, day, hour, minute, second, fraction, zone = match.groups()
    try:
        micro = int((fraction or "0")[:6].ljust(6, "0"))
        moment = _dt.datetime(int(year), int(month), int(day), int(hour or 0), int(minute or 0),
                              int(second or 0), micro)
    except ValueError:
        return None
    if zone and zone.upper() != "Z":
        sign = -1 if zone[0] == "-" else 1
        digits = zone[1:].replace(":", "")
        offset = _dt.timedelta(hours=int(digits[:2]), minutes=int(digits[2:4] or 0))
        moment -= sign * offset
    return datetime_to_days(moment)


def variant_to_text(value: Variant) -> str:
    """Plain text of a value: empty and null give "", Booleans "True"/"False", dates ISO text."""
    base = value.base
    if value.is_array or base in (VT_EMPTY, VT_NULL):
        return ""
    if base == VT_BOOL:
        return "True" if value.value else "False"
    if base == VT_ANSISTR and isinstance(value.value, bytes):
        return value.value.decode("utf-8", "replace")
    if base == VT_DATE:
        return days_to_iso(value.value)
    if base in (VT_R4, VT_R8, VT_CY):
        return repr(float(value.value))
    return str(value.value)
