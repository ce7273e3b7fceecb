"""The JSON forms of typed values, as the client writes and reads them.

Writing (without the simple-variant option, as frames are written): integers are numbers,
doubles are strings ("2.0", "0.25"), dates are {"type":"date","value":ISO}, strings are strings,
arrays are {"kind":"array","type":<element type name>,"value":...} where raw arrays carry the
hexadecimal text of their memory. With the simple option dates are bare ISO text and arrays
their bare value.

Reading follows the client's rules: a number without ".", "e" or "E" is a 64-bit integer, an
integral double too, otherwise a double; a string is a Unicode string (so a double written as
"2.0" comes back as text); an object with "value" is typed by "type" (or is an array when its
"kind" is "array"); an object without "value" is its own compact JSON text.
"""

from __future__ import annotations

import json
import math
import struct

from .errors import FormatError
from .variants import (RAW_ELEMENT_SIZES, RAW_ELEMENT_STRUCT, TYPE_NAMES, VT_ANSISTR, VT_ARRAY,
                       VT_BOOL, VT_CY, VT_DATE, VT_EMPTY, VT_I1, VT_I2, VT_I4, VT_I8, VT_NULL,
                       VT_OLESTR, VT_R4, VT_R8, VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_UNKNOWN,
                       VT_USTR, VT_VARIANT, EMPTY_DATES, NULL, UNASSIGNED, Variant, days_to_iso,
                       iso_to_days)

UNSUPPORTED_VARIANT = "Serialization: Unsupported variant type"
UNSUPPORTED_NESTED = "Serialization: Unsupported nested variant IUnknown type"

# "type" names read as a single value: the type code the value takes.
_SINGLE_TYPE = {
    "empty": VT_EMPTY, "null": VT_NULL, "small": VT_I2, "int": VT_I4, "single": VT_R8,
    "double": VT_R8, "currency": VT_R8, "date": VT_DATE, "string": VT_USTR, "olestring": VT_USTR,
    "ansistring": VT_ANSISTR, "bool": VT_BOOL, "variant": VT_OLESTR, "short": VT_I1,
    "byte": VT_UI1, "word": VT_UI2, "uint32": VT_I8, "int64": VT_I8, "uint64": VT_UI8,
}
# "type" names read as an array element type.
_ARRAY_TYPE = {
    "empty": VT_EMPTY, "null": VT_NULL, "small": VT_I2, "int": VT_I4, "single": VT_R4,
    "double": VT_R8, "currency": VT_CY, "date": VT_DATE, "string": VT_USTR,
    "olestring": VT_USTR, "ansistring": VT_ANSISTR, "bool": VT_BOOL, "variant": VT_VARIANT,
    "short": VT_I1, "byte": VT_UI1, "word": VT_UI2, "uint32": VT_UI4, "int64": VT_I8,
    "uint64": VT_UI8,
}
_INT64 = (-2**63, 2**63 - 1)
_HEX_DIGITS = frozenset("0123456789abcdefABCDEF")


def compact(value) -> str:
    """Compact JSON text: no white space, everything outside ASCII escaped."""
    return json.dumps(value, separators=(",", ":"), ensure_ascii=True)


def format_double(number: float) -> str:
    """Shortest general text up to 15 significant digits; ".0" added to integral values.

    Values whose text needs an exponent keep it without ".0" (the text still reads back).
    """
    number = float(number)
    if not math.isfinite(number):
        raise FormatError(f"{number} has no JSON form")
    text = f"{number:.15g}"
    if "e" in text or "E" in text:
        return text.upper()
    if "." not in text:
        text += ".0"
    return text


def parse_double(text: str) -> float:
    try:
        return float(text.strip())
    except ValueError as error:
        raise FormatError(f"'{text}' is not a valid floating point value") from error


def json_number_text(value) -> str:
    """The text of a JSON scalar as the client's readers see it."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return "null"
    if isinstance(value, (int, float, str)):
        return str(value)
    return ""


# --- writing ------------------------------------------------------------------------------

def variant_to_json(value: Variant, simple: bool = False):
    base = value.base
    if value.is_array:
        return _array_to_json(value, simple)
    if base in (VT_EMPTY, VT_NULL):
        return None
    if base in (VT_I2, VT_I4, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8):
        return int(value.value)
    if base in (VT_R4, VT_R8, VT_CY):
        return format_double(value.value)
    if base == VT_DATE:
        if float(value.value) in EMPTY_DATES:
            return None
        text = days_to_iso(value.value)
        return text if simple else {"type": "date", "value": text}
    if base in (VT_OLESTR, VT_USTR):
        return str(value.value)
    if base == VT_ANSISTR:
        raw = value.value
        return raw.decode("utf-8", "replace") if isinstance(raw, bytes) else str(raw)
    if base == VT_BOOL:
        return bool(value.value)
    if base == VT_UNKNOWN and isinstance(value.value, dict):
        return value.value  # an object travels as its nested block
    raise FormatError(UNSUPPORTED_VARIANT)


def _array_to_json(value: Variant, simple: bool):
    element_type = value.base
    items = value.value if value.value is not None else []
    if element_type in (VT_OLESTR, VT_USTR, VT_ANSISTR):
        body = [item.decode("utf-8", "replace") if isinstance(item, bytes) else str(item)
                for item in items]
    elif element_type == VT_VARIANT:
        body = []
        for item in items:
            if item.base == VT_UNKNOWN:
                raise FormatError(UNSUPPORTED_NESTED)
            body.append(variant_to_json(item, simple))
    elif element_type in RAW_ELEMENT_SIZES:
        body = raw_array_bytes(element_type, items).hex().upper()
    else:
        raise FormatError(UNSUPPORTED_VARIANT)
    if simple:
        return body
    if element_type not in TYPE_NAMES:
        raise FormatError(UNSUPPORTED_VARIANT)
    return {"kind": "array", "type": TYPE_NAMES[element_type], "value": body}


def raw_array_bytes(element_type: int, items) -> bytes:
    if element_type == VT_UI1 and isinstance(items, (bytes, bytearray)):
        return bytes(items)
    if element_type == VT_BOOL:
        items = [-1 if item else 0 for item in items]
    return struct.pack(f"<{len(items)}{RAW_ELEMENT_STRUCT[element_type]}", *items)


# --- reading ------------------------------------------------------------------------------

def json_to_variant(value) -> Variant:
    """Reads one JSON value into a typed value by the client's rules."""
    if isinstance(value, bool):
        return Variant(VT_BOOL, value)
    if isinstance(value, (int, float)):
        return _number(value)
    if isinstance(value, str):
        return Variant(VT_USTR, value)
    if value is None:
        return NULL
    if isinstance(value, list):
        if not value or not isinstance(value[0], (dict, list)):
            return Variant(VT_ARRAY | VT_VARIANT, [json_to_variant(item) for item in value])
        return Variant(VT_USTR, compact(value))
    if isinstance(value, dict):
        if "value" not in value:
            return Variant(VT_USTR, compact(value))
        inner = value["value"]
        if _text(value.get("kind")).lower() == "array":
            return _array_from_json(_type_name(value, _ARRAY_TYPE), inner)
        if isinstance(inner, bool):
            return Variant(VT_BOOL, inner)
        if isinstance(inner, (int, float)):
            return _number(inner)
        if inner is None:
            return NULL
        if isinstance(inner, str):
            return _typed_text(_type_name(value, _SINGLE_TYPE), inner)
        return UNASSIGNED  # an object or array "value" leaves the value as it was
    raise FormatError(f"no typed value for JSON {type(value).__name__}")


def _text(value) -> str:
    return value if isinstance(value, str) else ""


def _type_name(holder: dict, table: dict) -> int:
    if "type" not in holder:
        return table["string"]
    name = holder["type"]
    code = table.get(name.lower()) if isinstance(name, str) else None
    if code is None:
        raise FormatError(UNSUPPORTED_VARIANT)
    return code


def _number(number) -> Variant:
    if isinstance(number, int):
        return _integer(number)
    if not math.isfinite(number):
        raise FormatError(f"number {number} is out of range")
    if number.is_integer():
        return _integer(int(number))
    return Variant(VT_R8, number)


def _integer(number: int) -> Variant:
    if _INT64[0] <= number <= _INT64[1]:
        return Variant(VT_I8, number)
    if 0 <= number < 2**64:
        return Variant(VT_UI8, number)
    raise FormatError(f"integer {number} is out of range")


def _parse_int(text: str) -> int:
    try:
        return int(text.strip())
    except ValueError as error:
        raise FormatError(f"'{text}' is not a valid integer value") from error


def _parse_bool(text: str) -> bool:
    word = text.strip().lower()
    if word in ("true", "t", "yes", "y", "-1", "1"):
        return True
    if word in ("false", "f", "no", "n", "0"):
        return False
    try:
        return float(word) != 0
    except ValueError as error:
        raise FormatError(f"'{text}' is not a valid boolean value") from error


def _typed_text(code: int, text: str) -> Variant:
    if code == VT_EMPTY:
        return UNASSIGNED
    if code == VT_NULL:
        return NULL
    if code == VT_I2:
        return Variant(VT_I2, ((_parse_int(text) & 0xFFFF) ^ 0x8000) - 0x8000)
    if code == VT_I1:
        return Variant(VT_I1, ((_parse_int(text) & 0xFF) ^ 0x80) - 0x80)
    if code == VT_UI1:
        return Variant(VT_UI1, _parse_int(text) & 0xFF)
    if code == VT_UI2:
        return Variant(VT_UI2, _parse_int(text) & 0xFFFF)
    if code == VT_I4:
        number = _parse_int(text)
        if not -2**31 <= number < 2**31:
            raise FormatError(f"'{text}' is not a valid integer value")
        return Variant(VT_I4, number)
    if code in (VT_I8, VT_UI8):
        number = _parse_int(text)
        low, high = _INT64 if code == VT_I8 else (0, 2**64 - 1)
        if not low <= number <= high:
            raise FormatError(f"'{text}' is out of range")
        return Variant(code, number)
    if code == VT_R8:
        return Variant(VT_R8, parse_double(text))
    if code == VT_DATE:
        days = iso_to_days(text)
        return UNASSIGNED if days is None else Variant(VT_DATE, days)
    if code == VT_BOOL:
        return Variant(VT_BOOL, _parse_bool(text))
    if code == VT_ANSISTR:
        return Variant(VT_ANSISTR, text.encode("utf-8"))
    return Variant(code, text)


def _array_from_json(element_type: int, value) -> Variant:
    if element_type in (VT_OLESTR, VT_USTR, VT_ANSISTR):
        if not isinstance(value, list):
            return UNASSIGNED
        return Variant(VT_ARRAY | VT_OLESTR, [json_number_text(item) for item in value])
    if element_type == VT_VARIANT:
        if not isinstance(value, list):
            return UNASSIGNED
        return Variant(VT_ARRAY | VT_VARIANT, [json_to_variant(item) for item in value])
    if element_type not in RAW_ELEMENT_SIZES:
        raise FormatError(UNSUPPORTED_VARIANT)
    raw = hex_to_bytes(json_number_text(value))
    size = RAW_ELEMENT_SIZES[element_type]
    usable = len(raw) - len(raw) % size
    if element_type == VT_UI1:
        return Variant(VT_ARRAY | VT_UI1, raw)
    items = list(struct.unpack(f"<{usable // size}{RAW_ELEMENT_STRUCT[element_type]}",
                               raw[:usable]))
    if element_type == VT_BOOL:
        items = [item != 0 for item in items]
    return Variant(VT_ARRAY | element_type, items)


def hex_to_bytes(text: str) -> bytes:
    """Two digits per byte, either case; the first pair that is no hex number ends the bytes
    read and the rest of the block stays zero."""
    count = len(text) // 2
    out = bytearray(count)
    for index in range(count):
        pair = text[2 * index:2 * index + 2]
        if not all(digit in _HEX_DIGITS for digit in pair):
            break
        out[index] = int(pair, 16)
    return bytes(out)


def json_kind(value, present: bool = True) -> str:
    """Short name of a value's JSON form, for the request log.

    "empty" (no value), "null", "bool", "int64" (integral number), "double" (number with a
    fraction), "string", the "type" name of a typed object ("date", ...), "array:<type>" for
    arrays ("array:variant" for a bare JSON array), "object" for an object without "value".
    """
    if not present:
        return "empty"
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, int):
        return "int64"
    if isinstance(value, float):
        return "int64" if value.is_integer() else "double"
    if isinstance(value, str):
        return "string"
    if isinstance(value, list):
        return "array:variant"
    if isinstance(value, dict):
        if "value" not in value:
            return "object"
        type_name = value.get("type", "string")
        type_name = type_name if isinstance(type_name, str) else "?"
        if _text(value.get("kind")).lower() == "array":
            return f"array:{type_name}"
        return type_name
    return "?"
