"""The binary serialization stream: element by element, little-endian.

Layout: a signature (version and class name, each a string8: signed 32-bit byte count and the
bytes), then elements. An element begins with one type byte: 0 opens a block, list or list
item, 1 closes the innermost one, 2 is a named value. Block and list starts carry a 32-bit
count after their name; list item starts (named after the list item name plus the index) do
not. Values carry their payload by type; variants carry a 16-bit type word first.

The reader checks every length against the bytes that are left, so damaged input is a
FormatError and never a huge allocation or a read past the end.
"""

from __future__ import annotations

import struct

from .errors import FormatError
from .variants import (RAW_ELEMENT_SIZES, RAW_ELEMENT_STRUCT, STRING_ELEMENT_TYPES, VT_ANSISTR,
                       VT_ARRAY, VT_BOOL, VT_BYREF, VT_CY, VT_DATE, VT_EMPTY, VT_I1, VT_I2, VT_I4,
                       VT_I8, VT_NULL, VT_OLESTR, VT_R4, VT_R8, VT_TYPEMASK, VT_UI1, VT_UI2,
                       VT_UI4, VT_UI8, VT_USTR, VT_VARIANT, NULL, UNASSIGNED, Variant)

BLOCK_START = 0
BLOCK_END = 1
ELEMENT = 2

UNSUPPORTED_VARIANT = "Serialization: Unsupported variant type"

# Integer codes carried as 4 bytes, with the range a value of that code can hold.
_INT32_CARRIED = {
    VT_I2: (-2**15, 2**15 - 1), VT_I4: (-2**31, 2**31 - 1), VT_I1: (-2**7, 2**7 - 1),
    VT_UI1: (0, 2**8 - 1), VT_UI2: (0, 2**16 - 1),
    # An unsigned 32-bit value travels as a signed one: 2^31 and above cannot be written.
    VT_UI4: (0, 2**31 - 1),
}


def trim_trailing_s(name: str) -> str:
    """List and array item names: the container's name without its trailing "s" characters."""
    return name.rstrip("s")


def utf16_units(text: str) -> bytes:
    return text.encode("utf-16-le", "surrogatepass")


class BinaryWriter:
    """Appends elements to a byte buffer."""

    def __init__(self) -> None:
        self._out = bytearray()

    def getvalue(self) -> bytes:
        return bytes(self._out)

    # -- primitives
    def _int32(self, number: int) -> None:
        self._out += struct.pack("<i", number)

    def _string8(self, data: bytes) -> None:
        self._int32(len(data))
        self._out += data

    def _name(self, name: str) -> None:
        self._string8(name.encode("utf-8"))

    def _unicode_payload(self, text: str) -> None:
        units = utf16_units(text)
        self._int32(len(units) // 2)
        self._out += units

    # -- structure
    def signature(self, version: str, class_name: str) -> None:
        self._string8(version.encode("utf-8"))
        self._string8(class_name.encode("utf-8"))

    def block_begin(self, name: str, count: int) -> None:
        self._out.append(BLOCK_START)
        self._name(name)
        self._int32(count)

    list_begin = block_begin

    def item_begin(self, item_name: str, index: int) -> None:
        self._out.append(BLOCK_START)
        self._name(f"{item_name}{index}")

    def end(self) -> None:
        self._out.append(BLOCK_END)

    # -- values
    def unicode_element(self, name: str, text: str) -> None:
        self._out.append(ELEMENT)
        self._name(name)
        self._unicode_payload(text)

    def bool_element(self, name: str, flag: bool) -> None:
        self._out.append(ELEMENT)
        self._name(name)
        self._out.append(1 if flag else 0)

    def variant_element(self, name: str, value: Variant) -> None:
        # Encode into a scratch writer first so a value without a binary form leaves
        # nothing half-written behind.
        scratch = BinaryWriter()
        scratch._variant_payload(name, value)
        self._out.append(ELEMENT)
        self._name(name)
        self._out += scratch._out

    def _variant_payload(self, name: str, value: Variant) -> None:
        vt = value.vt
        if vt & VT_BYREF:
            raise FormatError(UNSUPPORTED_VARIANT)
        if vt & VT_ARRAY:
            self._array_payload(name, value)
            return
        self._out += struct.pack("<H", vt)
        base = vt & VT_TYPEMASK
        payload = value.value
        if base in (VT_EMPTY, VT_NULL):
            return
        if base in _INT32_CARRIED:
            low, high = _INT32_CARRIED[base]
            if not isinstance(payload, int) or isinstance(payload, bool) or \
                    not low <= payload <= high:
                raise FormatError(f"value {payload!r} does not fit variant type {base}")
            self._int32(payload)
        elif base in (VT_R4, VT_R8, VT_CY, VT_DATE):
            self._out += struct.pack("<d", float(payload))
        elif base in (VT_OLESTR, VT_USTR):
            self._unicode_payload(str(payload))
        elif base == VT_BOOL:
            self._int32(-1 if payload else 0)
        elif base == VT_I8:
            self._out += struct.pack("<q", payload)
        elif base == VT_UI8:
            self._out += struct.pack("<Q", payload)
        elif base == VT_ANSISTR:
            self._string8(payload if isinstance(payload, bytes) else str(payload).encode("utf-8"))
        else:
            raise FormatError(UNSUPPORTED_VARIANT)

    def _array_payload(self, name: str, value: Variant) -> None:
        element_type = value.vt & VT_TYPEMASK
        items = value.value if value.value is not None else []
        if element_type not in STRING_ELEMENT_TYPES and element_type != VT_VARIANT and \
                element_type not in RAW_ELEMENT_SIZES:
            raise FormatError(UNSUPPORTED_VARIANT)
        self._out += struct.pack("<H", value.vt)
        self._out += struct.pack("<H", element_type)
        self._int32(len(items))
        if element_type in RAW_ELEMENT_SIZES:
            if element_type == VT_UI1 and isinstance(items, (bytes, bytearray)):
                self._out += items
                return
            code = RAW_ELEMENT_STRUCT[element_type]
            if element_type == VT_BOOL:
                items = [-1 if item else 0 for item in items]
            self._out += struct.pack(f"<{len(items)}{code}", *items)
            return
        item_name = trim_trailing_s(name)
        for index, item in enumerate(items):
            item_element = f"{item_name}{index}"
            if element_type == VT_VARIANT:
                self.variant_element(item_element, item)
                continue
            self._out.append(ELEMENT)
            self._name(item_element)
            if element_type == VT_ANSISTR:
                self._string8(item if isinstance(item, bytes) else str(item).encode("utf-8"))
            else:
                self._unicode_payload(str(item))


class BinaryReader:
    """Reads elements in the order they were written; every read is bounds-checked."""

    def __init__(self, data: bytes) -> None:
        self._data = memoryview(bytes(data))
        self.pos = 0

    @property
    def remaining(self) -> int:
        return len(self._data) - self.pos

    def at_end(self) -> bool:
        return self.pos >= len(self._data)

    # -- primitives
    def _take(self, count: int) -> bytes:
        if count < 0 or count > self.remaining:
            raise FormatError(f"binary stream truncated at byte {self.pos}: {count} bytes "
                              f"wanted, {self.remaining} left")
        chunk = self._data[self.pos:self.pos + count].tobytes()
        self.pos += count
        return chunk

    def _int32(self) -> int:
        return struct.unpack("<i", self._take(4))[0]

    def _length(self, what: str, unit: int = 1) -> int:
        at = self.pos
        length = self._int32()
        if length < 0 or length * unit > self.remaining:
            raise FormatError(f"{what} length {length} at byte {at} is negative or longer than "
                              f"the {self.remaining} bytes left")
        return length

    def _string8(self, what: str = "string") -> bytes:
        return self._take(self._length(what))

    def _name(self) -> str:
        return self._string8("name").decode("utf-8", "replace")

    def _unicode_payload(self) -> str:
        units = self._length("text", 2)
        return self._take(units * 2).decode("utf-16-le", "surrogatepass")

    def peek_type(self) -> int | None:
        return None if self.at_end() else self._data[self.pos]

    def _expect(self, element_type: int, what: str) -> None:
        found = self.peek_type()
        if found != element_type:
            shown = "the end of the stream" if found is None else f"element type {found}"
            raise FormatError(f"expected {what} at byte {self.pos}, found {shown}")
        self.pos += 1

    # -- structure
    def signature(self) -> tuple[str, str]:
        version = self._string8("signature").decode("utf-8", "replace")
        class_name = self._string8("signature").decode("utf-8", "replace")
        return version, class_name

    def peek_block_name(self) -> str | None:
        """Name of the block start that comes next, without consuming it (None otherwise)."""
        if self.peek_type() != BLOCK_START:
            return None
        saved = self.pos
        try:
            self.pos += 1
            return self._name()
        finally:
            self.pos = saved

    def block_begin(self) -> tuple[str, int]:
        self._expect(BLOCK_START, "a block start")
        name = self._name()
        count = self._int32()
        return name, count

    list_begin = block_begin

    def item_begin(self) -> str:
        self._expect(BLOCK_START, "a list item start")
        return self._name()

    def end(self) -> None:
        self._expect(BLOCK_END, "the end of a block")

    def element_name(self) -> str:
        self._expect(ELEMENT, "a value element")
        return self._name()

    # -- values
    def unicode_element(self) -> tuple[str, str]:
        name = self.element_name()
        return name, self._unicode_payload()

    def bool_element(self) -> tuple[str, bool]:
        name = self.element_name()
        return name, self._take(1)[0] != 0

    def variant_element(self) -> tuple[str, Variant]:
        name = self.element_name()
        return name, self._variant_payload()

    def _variant_payload(self) -> Variant:
        vt = struct.unpack("<H", self._take(2))[0]
        if vt & VT_BYREF:
            raise FormatError(UNSUPPORTED_VARIANT)
        if vt & VT_ARRAY:
            return self._array_payload()
        base = vt & VT_TYPEMASK
        if base == VT_EMPTY:
            return UNASSIGNED
        if base == VT_NULL:
            return NULL
        if base in _INT32_CARRIED or base == VT_UI4:
            raw = self._int32()
            if base == VT_I2:
                number = ((raw & 0xFFFF) ^ 0x8000) - 0x8000
            elif base == VT_I1:
                number = ((raw & 0xFF) ^ 0x80) - 0x80
            elif base == VT_UI1:
                number = raw & 0xFF
            elif base == VT_UI2:
                number = raw & 0xFFFF
            elif base == VT_UI4:
                number = raw & 0xFFFFFFFF
            else:
                number = raw
            return Variant(base, number)
        if base in (VT_R4, VT_R8, VT_CY):
            return Variant(VT_R8, struct.unpack("<d", self._take(8))[0])
        if base == VT_DATE:
            return Variant(VT_DATE, struct.unpack("<d", self._take(8))[0])
        if base in (VT_OLESTR, VT_USTR):
            return Variant(base, self._unicode_payload())
        if base == VT_BOOL:
            return Variant(VT_BOOL, self._take(4)[0] != 0)
        if base == VT_I8:
            return Variant(VT_I8, struct.unpack("<q", self._take(8))[0])
        if base == VT_UI8:
            return Variant(VT_UI8, struct.unpack("<Q", self._take(8))[0])
        if base == VT_ANSISTR:
            return Variant(VT_ANSISTR, self._string8())
        raise FormatError(UNSUPPORTED_VARIANT)

    def _array_payload(self) -> Variant:
        element_type = struct.unpack("<H", self._take(2))[0] & VT_TYPEMASK
        if element_type in RAW_ELEMENT_SIZES:
            size = RAW_ELEMENT_SIZES[element_type]
            count = self._length("array", size)
            raw = self._take(count * size)
            if element_type == VT_UI1:
                return Variant(VT_ARRAY | VT_UI1, raw)
            items = list(struct.unpack(f"<{count}{RAW_ELEMENT_STRUCT[element_type]}", raw))
            if element_type == VT_BOOL:
                items = [item != 0 for item in items]
            return Variant(VT_ARRAY | element_type, items)
        if element_type in STRING_ELEMENT_TYPES:
            count = self._length("array")
            items = []
            for _ in range(count):
                self.element_name()
                if element_type == VT_ANSISTR:
                    items.append(self._string8().decode("utf-8", "replace"))
                else:
                    items.append(self._unicode_payload())
            # Every string array reads back as an array of OLE strings.
            return Variant(VT_ARRAY | VT_OLESTR, items)
        if element_type == VT_VARIANT:
            count = self._length("array")
            return Variant(VT_ARRAY | VT_VARIANT,
                           [self.variant_element()[1] for _ in range(count)])
        raise FormatError(UNSUPPORTED_VARIANT)
