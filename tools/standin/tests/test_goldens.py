"""The shared golden files: composed as documented, read and written byte for byte."""

from __future__ import annotations

import json
import struct
import unittest

from .support import FIXTURES

from . import golden_bytes
from orvandel_standin.binary_format import BinaryReader, BinaryWriter
from orvandel_standin.errors import FormatError
from orvandel_standin.tdata import NO_FIELDS, TData, read_binary, write_binary
from orvandel_standin.variants import VT_ARRAY, Variant

WIRE_VALUES = FIXTURES / "wire_values"
TABLE_NAMES = sorted(path.stem for path in WIRE_VALUES.glob("tdata_*.bin"))


def descriptor_to_variant(descriptor: dict, reading: bool = False) -> Variant:
    """The typed value a descriptor stands for (as written, or as a reader gives it back)."""
    vt = descriptor["vt"]
    if reading:
        vt = descriptor.get("reads_as", vt)
    if vt & VT_ARRAY:
        element_type = vt & 0x0FFF
        if "hex" in descriptor:
            return Variant(vt, bytes.fromhex(descriptor["hex"]))
        items = descriptor["value"]
        if element_type == 12:
            return Variant(vt, [descriptor_to_variant(item, reading) for item in items])
        if element_type in (20, 21, 6):
            items = [int(item) for item in items]
        return Variant(vt, list(items))
    value = descriptor.get("value")
    if vt in (20, 21):
        value = int(value)
    elif vt == 256:
        value = value.encode("utf-8")
    elif vt in (4, 5, 6, 7):
        value = float(value)
    return Variant(vt, value)


def described_table(name: str, reading: bool = False) -> TData:
    description = json.loads((WIRE_VALUES / f"{name}.json").read_text(encoding="utf-8"))
    return TData(description["fields"],
                 [[descriptor_to_variant(value, reading) for value in record]
                  for record in description["records"]],
                 description["source"])


class GoldenFilesTest(unittest.TestCase):
    def test_committed_files_match_their_composition(self):
        for path, data in golden_bytes.golden_files().items():
            with self.subTest(file=path.name):
                self.assertEqual(path.read_bytes(), data,
                                 "run tools/standin/tests/golden_bytes.py and review the change")

    def test_every_table_reads_as_described(self):
        self.assertEqual(len(TABLE_NAMES), 5)
        for name in TABLE_NAMES:
            with self.subTest(table=name):
                table = read_binary((WIRE_VALUES / f"{name}.bin").read_bytes())
                self.assertEqual(table, described_table(name, reading=True))

    def test_every_described_table_writes_the_same_bytes(self):
        for name in TABLE_NAMES:
            with self.subTest(table=name):
                self.assertEqual(write_binary(described_table(name)),
                                 (WIRE_VALUES / f"{name}.bin").read_bytes())

    def test_titem_example_reads_element_by_element_and_writes_back(self):
        data = (FIXTURES / "serializer_formats" / "binary_titem_example.bin").read_bytes()
        reader = BinaryReader(data)
        self.assertEqual(reader.signature(), ("4.0", "TItem"))
        self.assertEqual(reader.unicode_element(), ("Caption", "Hi"))
        self.assertEqual(reader.block_begin(), ("Child", 1))
        self.assertEqual(reader.bool_element(), ("Flag", True))
        reader.end()
        self.assertTrue(reader.at_end())

        writer = BinaryWriter()
        writer.signature("4.0", "TItem")
        writer.unicode_element("Caption", "Hi")
        writer.block_begin("Child", 1)
        writer.bool_element("Flag", True)
        writer.end()
        self.assertEqual(writer.getvalue(), data)


class DamagedTablesTest(unittest.TestCase):
    """Damaged streams are clear errors: never a read past the end or a huge allocation."""

    def setUp(self):
        self.good = (WIRE_VALUES / "tdata_mixed_records.bin").read_bytes()

    def test_every_truncation_is_refused(self):
        # Cut right before the records list, the stream is a whole table without records.
        records_start = self.good.index(b"records") - 5
        self.assertEqual(read_binary(self.good[:records_start]).records, [])
        for length in range(len(self.good)):
            if length == records_start:
                continue
            with self.subTest(length=length), self.assertRaises(FormatError):
                read_binary(self.good[:length])

    def test_oversized_and_negative_lengths_are_refused(self):
        # The signature's first length, the record count, and a text length made huge or negative.
        records_at = self.good.index(b"records") + len(b"records")
        text_at = self.good.index(b"V0") + 2 + 2  # after the name and the type word
        for offset in (0, records_at, text_at):
            for length in (0x7FFFFFFF, -1):
                with self.subTest(offset=offset, length=length):
                    damaged = bytearray(self.good)
                    damaged[offset:offset + 4] = struct.pack("<i", length)
                    with self.assertRaises(FormatError):
                        read_binary(bytes(damaged))

    def test_unknown_variant_type_is_refused(self):
        text_at = self.good.index(b"V0") + 2
        damaged = bytearray(self.good)
        damaged[text_at:text_at + 2] = struct.pack("<H", 13)  # an interface: not readable
        with self.assertRaisesRegex(FormatError, "Unsupported variant type"):
            read_binary(bytes(damaged))

    def test_table_without_meta_keeps_given_fields_or_fails(self):
        writer = BinaryWriter()
        writer.signature("4.0", "TData")
        writer.list_begin("records", 1)
        writer.item_begin("r", 0)
        writer.variant_element("V0", Variant(3, 5))
        writer.end()
        writer.end()
        data = writer.getvalue()
        self.assertEqual(read_binary(data, ["N"]).records, [[Variant(3, 5)]])
        with self.assertRaisesRegex(FormatError, NO_FIELDS):
            read_binary(data)


if __name__ == "__main__":
    unittest.main()
