#!/usr/bin/env python3
"""Writes a hostile zip archive to PATH, as a peer that means harm would send one.

    hostile_zip.py PATH many COUNT SIZE    COUNT deflated entries "e<i>.txt" of SIZE bytes each
    hostile_zip.py PATH kernel COUNT SIZE  one deflated kernel of SIZE bytes under COUNT central
                                           records "k<i>.txt", all naming its one local header
    hostile_zip.py PATH overlap SIZE       a stored entry whose data holds the whole of a second
                                           entry (local header and SIZE bytes), which a central
                                           record names too
    hostile_zip.py PATH empty COUNT        COUNT empty entries "e<i>" (for timing extractions)
    hostile_zip.py PATH zip64twice SIZE    two deflated entries of SIZE bytes, the second's central
                                           record carrying two zip64 fields: the first names the
                                           first entry's local header, the second a copy of it

Every archive is well-formed apart from what its kind says, so that only the sharing of data
(or the sheer total) can refuse it.
"""
import struct
import sys
import zipfile
import zlib


def local_header(name: bytes, method: int, crc: int, packed: int, size: int) -> bytes:
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, packed, size,
                       len(name), 0) + name


def central_record(name: bytes, method: int, crc: int, packed: int, size: int,
                   offset: int) -> bytes:
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, packed,
                       size, len(name), 0, 0, 0, 0, 0, offset) + name


def end_record(count: int, length: int, offset: int) -> bytes:
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, length, offset, 0)


def deflated(data: bytes) -> bytes:
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def kernel(count: int, size: int) -> bytes:
    plain = b"k" * size
    packed = deflated(plain)
    crc = zlib.crc32(plain)
    body = local_header(b"k0.txt", 8, crc, len(packed), size) + packed
    directory = b"".join(central_record(b"k%d.txt" % i, 8, crc, len(packed), size, 0)
                         for i in range(count))
    return body + directory + end_record(count, len(directory), len(body))


def overlap(size: int) -> bytes:
    inner_plain = b"i" * size
    inner_crc = zlib.crc32(inner_plain)
    inner = local_header(b"inner.txt", 0, inner_crc, size, size) + inner_plain
    outer_name = b"outer.bin"
    outer_crc = zlib.crc32(inner)
    body = local_header(outer_name, 0, outer_crc, len(inner), len(inner)) + inner
    inner_offset = 30 + len(outer_name)
    directory = (central_record(outer_name, 0, outer_crc, len(inner), len(inner), 0) +
                 central_record(b"inner.txt", 0, inner_crc, size, size, inner_offset))
    return body + directory + end_record(2, len(directory), len(body))


def zip64twice(size: int) -> bytes:
    plain = b"z" * size
    packed = deflated(plain)
    crc = zlib.crc32(plain)
    first = local_header(b"z0.txt", 8, crc, len(packed), size) + packed
    copy = local_header(b"z1.txt", 8, crc, len(packed), size) + packed
    body = first + copy
    fields = struct.pack("<HHQ", 1, 8, 0) + struct.pack("<HHQ", 1, 8, len(first))
    second = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0x21, crc,
                         len(packed), size, len(b"z1.txt"), len(fields), 0, 0, 0, 0,
                         0xFFFFFFFF) + b"z1.txt" + fields
    directory = central_record(b"z0.txt", 8, crc, len(packed), size, 0) + second
    return body + directory + end_record(2, len(directory), len(body))


def main() -> int:
    path, kind, *numbers = sys.argv[1:]
    values = [int(n) for n in numbers]
    if kind in ("many", "empty"):
        count, size = (values[0], values[1]) if kind == "many" else (values[0], 0)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            for i in range(count):
                archive.writestr("e%d.txt" % i if kind == "many" else "e%d" % i, b"m" * size)
        return 0
    makers = {"kernel": kernel, "overlap": overlap, "zip64twice": zip64twice}
    data = makers[kind](*values)
    with open(path, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
