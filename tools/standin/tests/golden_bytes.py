"""Composes the shared golden files byte by byte.

This spells the binary stream out with struct, element by element, without the stand-in's own
writer, so the writer and reader are checked against an independent composition. The C++ tests
read the same files. Run as a script to (re)write them:

    python3 tools/standin/tests/golden_bytes.py

Value descriptors (the .json files): {"vt": type word as written, "value": ...}
  0, 1            no "value"
  2, 3, 16-19     JSON number
  20, 21          decimal text (64-bit values outside the exactly representable range of doubles)
  4, 5, 6, 7      JSON number (the double written; 7 also has "iso", its UTC text)
  8, 258          text; 256: text whose UTF-8 bytes are carried
  11              true / false
  arrays (vt | 0x2000): "value" is the list of items: numbers for raw kinds (64-bit items as
                  decimal text, currency items as the scaled 64-bit integer, Booleans as
                  true/false), texts for string arrays, descriptors for variant arrays; byte
                  arrays (0x2011) have "hex" instead.
  "reads_as"      the type a reader gives back when it differs from "vt" (4 and 6 read as 5).
"""

from __future__ import annotations

import json
import struct
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
FIXTURES = ROOT / "tests" / "fixtures"

SIZES = {2: ("h", 2), 3: ("i", 4), 4: ("f", 4), 5: ("d", 8), 6: ("q", 8), 7: ("d", 8),
         11: ("h", 2), 16: ("b", 1), 17: ("B", 1), 18: ("H", 2), 19: ("I", 4), 20: ("q", 8),
         21: ("Q", 8)}


# -- byte composition, straight from the stream layout ------------------------------------

def i32(number: int) -> bytes:
    return struct.pack("<i", number)


def string8(text: str) -> bytes:
    data = text.encode("utf-8")
    return i32(len(data)) + data


def unicode(text: str) -> bytes:
    units = text.encode("utf-16-le", "surrogatepass")
    return i32(len(units) // 2) + units


def value_element(name: str, payload: bytes) -> bytes:
    return b"\x02" + string8(name) + payload


def block_start(name: str, count: int) -> bytes:
    return b"\x00" + string8(name) + i32(count)


def item_start(name: str) -> bytes:
    return b"\x00" + string8(name)


END = b"\x01"


def variant_payload(name: str, value: dict) -> bytes:
    vt = value["vt"]
    word = struct.pack("<H", vt)
    if vt & 0x2000:
        element_type = vt & 0x0FFF
        head = word + struct.pack("<H", element_type)
        if vt == 0x2011:
            data = bytes.fromhex(value["hex"])
            return head + i32(len(data)) + data
        items = value["value"]
        item_name = name.rstrip("s")
        if element_type in SIZES:
            code, _ = SIZES[element_type]
            numbers = [int(item) if isinstance(item, str) else item for item in items]
            if element_type == 11:
                numbers = [-1 if item else 0 for item in numbers]
            return head + i32(len(items)) + struct.pack(f"<{len(items)}{code}", *numbers)
        body = b""
        for index, item in enumerate(items):
            element = f"{item_name}{index}"
            if element_type == 12:
                body += value_element(element, variant_payload(element, item))
            elif element_type == 256:
                body += value_element(element, string8(item))
            else:
                body += value_element(element, unicode(item))
        return head + i32(len(items)) + body
    if vt in (0, 1):
        return word
    if vt in (2, 3, 16, 17, 18, 19):
        return word + i32(value["value"])
    if vt in (4, 5, 6, 7):
        return word + struct.pack("<d", value["value"])
    if vt in (8, 258):
        return word + unicode(value["value"])
    if vt == 11:
        return word + i32(-1 if value["value"] else 0)
    if vt == 20:
        return word + struct.pack("<q", int(value["value"]))
    if vt == 21:
        return word + struct.pack("<Q", int(value["value"]))
    if vt == 256:
        return word + string8(value["value"])
    raise ValueError(f"no golden form for vt {vt}")


def tdata_bytes(table: dict) -> bytes:
    out = string8("4.0") + string8("TData")
    out += block_start("meta", 0)
    out += value_element("source", unicode(table["source"]))
    fields = {"vt": 0x2008, "value": table["fields"]}
    out += value_element("fields", variant_payload("fields", fields))
    out += END
    out += block_start("records", len(table["records"]))
    for index, record in enumerate(table["records"]):
        out += item_start(f"r{index}")
        for position, value in enumerate(record):
            element = f"V{position}"
            out += value_element(element, variant_payload(element, value))
        out += END
    out += END
    return out


def titem_example() -> bytes:
    """An object TItem with the Unicode string Caption "Hi" and an object Child whose only
    property is the Boolean Flag, true."""
    return (string8("4.0") + string8("TItem")
            + value_element("Caption", unicode("Hi"))
            + block_start("Child", 1)
            + value_element("Flag", b"\x01")
            + END)


# -- the tables ---------------------------------------------------------------------------

DATE = 45322.54524594908  # 2024-01-31T13:05:09.250Z

TABLES = {
    "tdata_empty_table": {
        "description": "Two fields, empty source, no records.",
        "source": "",
        "fields": ["ID", "NAME"],
        "records": [],
    },
    "tdata_grantee_row": {
        "description": "One user row with the grantee columns a login reply carries.",
        "source": "",
        "fields": ["ID", "NAME", "DSDN", "LABEL", "DESCRIPTION", "EMAIL", "TYP", "ENABLED",
                   "LANG"],
        "records": [[
            {"vt": 258, "value": "0000000000000000000000000000ABCD"},
            {"vt": 258, "value": "alice"},
            {"vt": 258, "value": ""},
            {"vt": 258, "value": "Alice Example"},
            {"vt": 258, "value": "Tester"},
            {"vt": 258, "value": "alice@example.org"},
            {"vt": 3, "value": 1},
            {"vt": 11, "value": True},
            {"vt": 258, "value": "en-US"},
        ]],
    },
    "tdata_scalar_kinds": {
        "description": "One record holding one value of every scalar kind the stream carries.",
        "source": "kinds",
        "fields": ["EMPTY", "NULL", "SMALL", "INT", "SINGLE", "DOUBLE", "CURRENCY", "DATE",
                   "OLESTR", "BOOL_TRUE", "BOOL_FALSE", "SHORT", "BYTE", "WORD", "UINT32",
                   "INT64", "UINT64", "ANSISTR", "USTR"],
        "records": [[
            {"vt": 0},
            {"vt": 1},
            {"vt": 2, "value": -2},
            {"vt": 3, "value": 123456789},
            {"vt": 4, "value": 1.5, "reads_as": 5},
            {"vt": 5, "value": -0.1},
            {"vt": 6, "value": 12.3456, "reads_as": 5},
            {"vt": 7, "value": DATE, "iso": "2024-01-31T13:05:09.250Z"},
            {"vt": 8, "value": "Grüße"},
            {"vt": 11, "value": True},
            {"vt": 11, "value": False},
            {"vt": 16, "value": -5},
            {"vt": 17, "value": 200},
            {"vt": 18, "value": 60000},
            {"vt": 19, "value": 2147483647},
            {"vt": 20, "value": "-9007199254740993"},
            {"vt": 21, "value": "18446744073709551615"},
            {"vt": 256, "value": "Grüße"},
            {"vt": 258, "value": "Ω😀"},
        ]],
    },
    "tdata_array_kinds": {
        "description": "One record holding one-dimensional arrays: raw element kinds, "
                       "an OLE string array and a nested variant array.",
        "source": "",
        "fields": ["BYTES", "NO_BYTES", "INTS", "DOUBLES", "BOOLS", "INT64S", "CURRENCIES",
                   "DATES", "STRINGS", "VARIANTS"],
        "records": [[
            {"vt": 0x2011, "hex": "00017F80FF"},
            {"vt": 0x2011, "hex": ""},
            {"vt": 0x2003, "value": [1, -2]},
            {"vt": 0x2005, "value": [0.5, -1e300]},
            {"vt": 0x200B, "value": [True, False]},
            {"vt": 0x2014, "value": ["-1", "1099511627776"]},
            {"vt": 0x2006, "value": ["123456"]},
            {"vt": 0x2007, "value": [DATE]},
            {"vt": 0x2008, "value": ["a", "bc"]},
            {"vt": 0x200C, "value": [
                {"vt": 3, "value": 7},
                {"vt": 258, "value": "x"},
                {"vt": 1},
                {"vt": 0x2011, "hex": "0102"},
                {"vt": 0x200C, "value": [{"vt": 11, "value": True}]},
            ]},
        ]],
    },
    "tdata_mixed_records": {
        "description": "A source text and three records mixing null and unassigned values.",
        "source": "SYS$USER",
        "fields": ["A", "B", "C"],
        "records": [
            [{"vt": 258, "value": "x"}, {"vt": 3, "value": 1}, {"vt": 1}],
            [{"vt": 0}, {"vt": 5, "value": 2.5}, {"vt": 11, "value": True}],
            [{"vt": 258, "value": ""}, {"vt": 3, "value": -1},
             {"vt": 7, "value": DATE, "iso": "2024-01-31T13:05:09.250Z"}],
        ],
    },
}


def golden_files() -> dict[Path, bytes]:
    files = {FIXTURES / "serializer_formats" / "binary_titem_example.bin": titem_example()}
    for name, table in TABLES.items():
        files[FIXTURES / "wire_values" / f"{name}.bin"] = tdata_bytes(table)
        text = json.dumps(table, indent=2, ensure_ascii=False) + "\n"
        files[FIXTURES / "wire_values" / f"{name}.json"] = text.encode("utf-8")
    return files


def main() -> int:
    for path, data in golden_files().items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"wrote {path.relative_to(ROOT)} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
