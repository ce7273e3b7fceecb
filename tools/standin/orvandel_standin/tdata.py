"""Result tables (field names and records of typed values) in their binary stream form.

Stream: signature "4.0" / "TData"; block "meta" (count 0) holding the Unicode-string element
"source" and the variant element "fields" (an array of OLE strings); end; list "records" with
the record count; per record a list item "r<i>" holding one variant element "V<f>" per field,
then an end; a final end.
"""

from __future__ import annotations

import csv
from dataclasses import dataclass, field

from .binary_format import BLOCK_START, BinaryReader, BinaryWriter
from .errors import FormatError
from .variants import (UNASSIGNED, VT_ARRAY, VT_EMPTY, VT_NULL, VT_OLESTR, Variant, from_python,
                       variant_to_text)

SIGNATURE_VERSION = "4.0"
SIGNATURE_CLASS = "TData"
NO_FIELDS = "Data.Fields can not be empty. Initialize Fields or send Metadata."


@dataclass
class TData:
    fields: list[str] = field(default_factory=list)
    records: list[list[Variant]] = field(default_factory=list)
    source: str = ""

    @classmethod
    def from_rows(cls, fields, rows, source: str = "") -> "TData":
        """A table from plain rows; each cell becomes its natural typed value."""
        table = cls(list(fields), [], source)
        for row in rows:
            values = [from_python(cell) for cell in row]
            if len(values) != len(table.fields):
                raise ValueError(f"row has {len(values)} values for {len(table.fields)} fields")
            table.records.append(values)
        return table

    def value(self, record: int, name: str) -> Variant:
        """Value of the first field whose name matches without regard to case."""
        if record >= len(self.records):
            return UNASSIGNED
        wanted = name.lower()
        for index, field_name in enumerate(self.fields):
            if field_name.lower() == wanted:
                return self.records[record][index]
        return UNASSIGNED


def write_binary(table: TData) -> bytes:
    out = BinaryWriter()
    out.signature(SIGNATURE_VERSION, SIGNATURE_CLASS)
    out.block_begin("meta", 0)
    out.unicode_element("source", table.source)
    out.variant_element("fields", Variant(VT_ARRAY | VT_OLESTR, list(table.fields)))
    out.end()
    out.list_begin("records", len(table.records))
    width = len(table.fields)
    for index, record in enumerate(table.records):
        if len(record) != width:
            raise FormatError(f"record {index} has {len(record)} values for {width} fields")
        out.item_begin("r", index)
        for position, value in enumerate(record):
            out.variant_element(f"V{position}", value)
        out.end()
    out.end()
    return out.getvalue()


def read_binary(data: bytes, fields: list[str] | None = None) -> TData:
    """Reads a table; ``fields`` are the names to keep when the stream brings none."""
    reader = BinaryReader(data)
    if reader.at_end():
        raise FormatError("the result-table stream is empty")
    reader.signature()  # any version and class name are accepted
    table = TData(list(fields or []))
    if reader.peek_block_name() == "meta":
        reader.block_begin()
        _, table.source = reader.unicode_element()
        _, names = reader.variant_element()
        reader.end()
        table.fields = _field_names(names)
    if not table.fields:
        raise FormatError(NO_FIELDS)
    if reader.peek_block_name() == "Source":
        reader.block_begin()
        reader.end()
    if reader.peek_type() == BLOCK_START:
        _, count = reader.list_begin()
        if count < 0 or count > reader.remaining:
            raise FormatError(f"record count {count} does not fit the {reader.remaining} "
                              "bytes left")
        for _ in range(count):
            reader.item_begin()
            table.records.append([reader.variant_element()[1] for _ in table.fields])
            reader.end()
        reader.end()
    if not reader.at_end():
        raise FormatError(f"{reader.remaining} unexpected bytes after the result table")
    return table


def _field_names(names: Variant) -> list[str]:
    if names.vt in (VT_EMPTY, VT_NULL):
        return []
    if names.is_array:
        return [variant_to_text(item) if isinstance(item, Variant) else str(item)
                for item in names.value]
    return split_comma_text(variant_to_text(names))


def split_comma_text(text: str) -> list[str]:
    """Comma-separated names; a double-quoted name may hold commas ("" is one quote)."""
    if not text.strip():
        return []
    return [name.strip() for name in next(csv.reader([text], skipinitialspace=True))]
