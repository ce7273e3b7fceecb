"""Data classes: their rows in "SYS$CLASS", their columns and one SQLite table per class.

A class comes from the seed file "classes.json" (an array of class rows: ID, NAME, JSNAME,
BASE, LABEL, DESCRIPTION, CAT, ICON, FLAGS, the flags as a number or a list of names). Its own
fields come from `declared_fields`: a "fields" list in the entry, the seed's
"classes/<NAME>.def", or the install data's definition of the class; a definition file's text
is also kept as the class's metadata, and so is an entry's optional "LAYOUT" text (the script
expression of the attribute layout of the class's records). The table holds the normalized columns:
the system columns every class has, the fields of its base classes and its own, and the
version columns of a document class. A class that monitors user access also gets its access
table, named after its root class with "$A" appended.

Records of a class are seeded from "records.json": {"CLASS", "ID", "fields": {...}, "files":
[{"name", "path"}]} where a file's path lies inside the seed folder.
"""

from __future__ import annotations

import datetime as _dt
import hashlib
import json
import math
import re
from dataclasses import dataclass, field
from pathlib import Path

from . import install_data
from .class_metadata import METADATA, ensure_metadata
from .storage import (IDENTIFIER, SEED_LOADERS, Column, Storage, StorageError, Table, new_id,
                      _entries)
from .variants import (NULL, Variant, boolean, byte_array, client_days, date, datetime_to_days,
                       double, int32, int64, iso_to_days, linear_days, now_days, ustr)

SYSTEM_CLASS = "SYS$CLASS"
MAIN_STORAGE = "MAIN"
MAIN_STORAGE_ID = "0" * 32
NO_HASH = "0" * 64
_ID = re.compile(r"^[0-9A-Fa-f]{32}$")

# FLAGS bits of a class row.
FLAG_BITS = {
    "HasFiles": 1 << 9, "HasSecurity": 1 << 10, "HasRecordIntegrity": 1 << 11,
    "MonitorUserAccess": 1 << 12, "CustomClass": 1 << 13, "MemoryClass": 1 << 14,
    "HasDetails": 1 << 15, "CompressFiles": 1 << 16, "EncryptFiles": 1 << 17,
    "HasFileIntegrity": 1 << 18, "LogChanges": 1 << 19,
}

# How each data type is stored and which value kind it travels as.
_TEXT, _INTEGER, _LARGE, _REAL, _DATE, _BOOLEAN, _BYTES = (
    "text", "integer", "large", "real", "date", "boolean", "bytes")
DATA_TYPES = {
    "dtBoolean": _BOOLEAN, "dtInteger": _INTEGER, "dtLargeint": _LARGE, "dtNumeric": _REAL,
    "dtCurrency": _REAL, "dtFloat": _REAL, "dtDouble": _REAL, "dtDate": _DATE,
    "dtTime": _DATE, "dtDateTime": _DATE, "dtFixString": _TEXT, "dtVarString": _TEXT,
    "dtPassword": _TEXT, "dtHyperLink": _TEXT, "dtMemo": _TEXT, "dtRichText": _TEXT,
    "dtBlob": _BYTES, "dtImage": _BYTES,
}
# Numbers are columns without affinity ("FLOAT BLOB" has none): a column of REAL affinity
# stores a whole double as an integer and so reads -0.0 back as 0.0, while a server's double
# keeps its sign. Values reach the columns already converted (to_stored).
_SQL_TYPES = {_TEXT: "TEXT", _INTEGER: "INTEGER", _LARGE: "INTEGER", _REAL: "FLOAT BLOB",
              _DATE: "REAL", _BOOLEAN: "INTEGER", _BYTES: "BLOB"}

SYSTEM_COLUMNS = (("ID", "dtFixString"), ("CLS", "dtVarString"), ("STATUS", "dtInteger"),
                  ("CUSR", "dtFixString"), ("OUSR", "dtFixString"), ("MUSR", "dtFixString"),
                  ("CDAT", "dtDateTime"), ("MDAT", "dtDateTime"), ("RHASH", "dtVarString"))
DOCUMENT_COLUMNS = (("VER", "dtFixString"), ("VERC", "dtFixString"), ("VERD", "dtDateTime"),
                    ("WVER", "dtFixString"), ("WVERC", "dtFixString"),
                    ("WVERD", "dtDateTime"), ("MAJOR", "dtInteger"), ("MINOR", "dtInteger"))
ACCESS_COLUMNS = (("ID", "dtFixString"), ("ACSUSR", "dtFixString"),
                  ("ACSDAT", "dtDateTime"), ("ACSSTAT", "dtInteger"))
CLASS_ROW_KEYS = ("ID", "NAME", "JSNAME", "BASE", "LABEL", "DESCRIPTION", "CAT", "ICON", "FLAGS")


@dataclass(frozen=True)
class ClassColumn:
    name: str
    data_type: str  # a member of DATA_TYPES
    # As the definition or the seed states them (the structure clients expect, schema.py).
    size: int = 0
    scale: int = 0
    must: bool = False

    @property
    def kind(self) -> str:
        return DATA_TYPES[self.data_type]


@dataclass
class DataClass:
    id: str
    name: str
    row: dict  # the class row's values by key
    flags: int
    base: "DataClass | None"
    own_fields: list[ClassColumn]
    columns: list[ClassColumn] = field(default_factory=list)

    def flag(self, name: str) -> bool:
        return bool(self.flags & FLAG_BITS[name])

    @property
    def has_security(self) -> bool:
        return self.flag("HasSecurity")

    @property
    def is_document(self) -> bool:
        return self.flag("HasFiles")

    @property
    def has_file_integrity(self) -> bool:
        return self.flag("HasFileIntegrity")

    @property
    def monitors_access(self) -> bool:
        return self.flag("MonitorUserAccess")

    @property
    def root(self) -> "DataClass":
        return self.base.root if self.base else self

    @property
    def table(self) -> str:
        return "class_" + self.name

    @property
    def access_table(self) -> str:
        return "class_" + self.root.name + "$A"

    def column(self, name: str) -> ClassColumn | None:
        wanted = name.upper()
        for column in self.columns:
            if column.name.upper() == wanted:
                return column
        return None


class ClassCatalogue:
    """The data classes of one storage, by name (without regard to case)."""

    def __init__(self, storage: Storage) -> None:
        self.storage = storage
        self._by_name: dict[str, DataClass] = {}

    def get(self, name: str) -> DataClass | None:
        return self._by_name.get(name.upper())

    def all(self) -> list[DataClass]:
        return list(self._by_name.values())

    def by_id(self, class_id: str) -> DataClass | None:
        return next((c for c in self._by_name.values() if c.id == class_id.upper()), None)

    def add(self, data_class: DataClass) -> None:
        if data_class.name.upper() in self._by_name:
            raise StorageError(f"a class named {data_class.name} exists already")
        columns = [ClassColumn(name, data_type) for name, data_type in SYSTEM_COLUMNS]
        chain = []
        current: DataClass | None = data_class
        while current is not None:
            chain.insert(0, current)
            current = current.base
        for owner in chain:
            for own in owner.own_fields:
                if not any(c.name.upper() == own.name.upper() for c in columns):
                    columns.append(own)
        if data_class.is_document:
            columns.extend(ClassColumn(name, data_type) for name, data_type in DOCUMENT_COLUMNS
                           if not any(c.name == name for c in columns))
        data_class.columns = columns
        self.storage.add_table(Table(data_class.table, tuple(
            Column(c.name, "TEXT PRIMARY KEY" if c.name == "ID" else _SQL_TYPES[c.kind])
            for c in columns)))
        if data_class.monitors_access and data_class.access_table not in self.storage.tables:
            self.storage.add_table(Table(data_class.access_table, tuple(
                Column(name, _SQL_TYPES[DATA_TYPES[data_type]])
                for name, data_type in ACCESS_COLUMNS), ('PRIMARY KEY ("ID", "ACSUSR")',)))
        self._by_name[data_class.name.upper()] = data_class


    def remove(self, data_class: DataClass) -> None:
        """Forgets the class (its table is the caller's to drop)."""
        self._by_name.pop(data_class.name.upper(), None)


def catalogue_of(storage: Storage) -> ClassCatalogue:
    catalogue = getattr(storage, "classes", None)
    if catalogue is None:
        catalogue = storage.classes = ClassCatalogue(storage)
    return catalogue


# --- values ----------------------------------------------------------------------------

_BOOLEAN_TEXTS = ("true", "false", "t", "f")


def to_stored(column: ClassColumn, value: Variant, what: str):
    """A received typed value as the column stores it; ValueError names what is wrong."""
    if value.vt in (0, 1) or value.value is None:
        return None
    kind, raw = column.kind, value.value
    if kind == _TEXT:
        if isinstance(raw, bytes):
            return raw.decode("utf-8", "replace")
        if isinstance(raw, bool):
            return "True" if raw else "False"
        return str(raw)
    if kind in (_INTEGER, _LARGE, _BOOLEAN):
        number = None
        if isinstance(raw, (bool, int)):
            number = int(raw)
        elif isinstance(raw, float) and raw.is_integer():
            number = int(raw)
        elif isinstance(raw, str) and raw.strip().lstrip("-").isdigit():
            number = int(raw)
        if number is not None:
            # Whole numbers are kept in 64 bits, as the server keeps them.
            if not -2 ** 63 <= number < 2 ** 63:
                raise ValueError(f"{what}: {raw!r} is beyond the whole numbers a field holds")
            return number
        # The system writes Booleans as texts too, also as "T" and "F".
        if kind == _BOOLEAN and isinstance(raw, str) and raw.lower() in _BOOLEAN_TEXTS:
            return int(raw.lower() in ("true", "t"))
        raise ValueError(f"{what}: {raw!r} is not a "
                         f"{'Boolean' if kind == _BOOLEAN else 'whole number'}")
    if kind in (_REAL, _DATE):
        # Date-times are stored on a plain number line (variants.linear_days).
        stored = linear_days if kind == _DATE else float
        if isinstance(raw, (int, float)) and not isinstance(raw, bool):
            return stored(float(raw))
        if isinstance(raw, str):
            if kind == _DATE:
                days = iso_to_days(raw)
                if days is not None:
                    return stored(days)
            try:
                return stored(float(raw))
            except ValueError:
                pass
        raise ValueError(f"{what}: {raw!r} is not a {'date-time' if kind == _DATE else 'number'}")
    if kind == _BYTES:
        if isinstance(raw, bytes):
            return raw
        raise ValueError(f"{what}: the value is not an array of bytes")
    raise ValueError(f"{what}: unsupported data type")


def _fraction(raw) -> float | None:
    """A finite number that is not whole (2.5, or its text "2.5"), or None."""
    if isinstance(raw, str):
        try:
            int(raw.strip())
            return None
        except ValueError:
            pass
        try:
            raw = float(raw.strip())
        except ValueError:
            return None
    if not isinstance(raw, float) or not math.isfinite(raw) or raw.is_integer():
        return None
    return raw


def to_compared(column: ClassColumn, value: Variant, what: str):
    """A value a condition compares a column with: as the column stores it, but a whole-number
    column compares with a fraction (2.5, or its text "2.5") as the number it is, the way
    SQL compares an integer with a real; ValueError names what is wrong."""
    if column.kind in (_INTEGER, _LARGE) and value.vt not in (0, 1):
        fraction = _fraction(value.value)
        if fraction is not None:
            return fraction
    return to_stored(column, value, what)


def to_variant(column: ClassColumn, stored) -> Variant:
    """A stored value as its typed value in a result table."""
    if stored is None:
        return NULL
    kind = column.kind
    if kind == _TEXT:
        return ustr(str(stored))
    if kind == _INTEGER:
        return int32(int(stored))
    if kind == _LARGE:
        return int64(int(stored))
    if kind == _BOOLEAN:
        return boolean(bool(stored))
    if kind == _REAL:
        return double(float(stored))
    if kind == _DATE:
        return date(client_days(float(stored)))
    return byte_array(bytes(stored))


def file_hash(data: bytes, integrity: bool) -> str:
    """FHASH of a stored file: upper-case SHA-256 in a class that keeps hashes, else zeros."""
    return hashlib.sha256(data).hexdigest().upper() if integrity else NO_HASH


# --- seeding ---------------------------------------------------------------------------

# Type words of definition files and the data types they name.
_TYPE_WORDS = {"Bool": "dtBoolean", "Int": "dtInteger", "LargeInt": "dtLargeint"}
# Field kinds that are columns of the class's table.
_STORED_KINDS = ("Data", "LookUp", "StaticLookUp", "AutoGenerated")


def declared_fields(folder: Path, path: Path, index: int, entry: dict) -> list[ClassColumn]:
    """The own fields of a seeded class, from the first place that has them: the entry's
    "fields" list of {"name", "type"} (a data type name such as "dtVarString"); the
    definition "classes/<NAME>.def" of the seed folder; the install data's definition of the
    class ("$class.def", "$grantee.def", "$local.def"). A class found in none has only the
    system columns."""
    if "fields" in entry:
        return _listed_fields(path, index, entry)
    found = definition_file(folder, entry["NAME"])
    if found is None:
        return []
    try:
        layout = install_data.read_layout(found)
    except install_data.InstallDataError as error:
        raise StorageError(f"{path}: entry {index}: {error}") from error
    columns = []
    for item in layout.fields:
        data_type = _TYPE_WORDS.get(item.type, "dt" + item.type)
        if item.kind in _STORED_KINDS and data_type in DATA_TYPES and \
                IDENTIFIER.match(item.name):
            columns.append(ClassColumn(item.name.upper(), data_type, item.size, item.scale,
                                       item.must))
    return columns


def definition_file(folder: Path, name: str) -> Path | None:
    """The definition file of a seeded class: the seed's "classes/<NAME>.def", else the install
    data's definition of the class; None when neither exists."""
    definition = folder / "classes" / f"{name}.def"
    if definition.is_file():
        return definition
    for file_name, layout in _install_definitions().items():
        if layout.data_class.upper() == name.upper():
            return install_data.folder() / file_name
    return None


_INSTALL_DEFINITIONS: dict | None = None


def _install_definitions() -> dict:
    """The definitions of the install data, read once."""
    global _INSTALL_DEFINITIONS
    if _INSTALL_DEFINITIONS is None:
        _INSTALL_DEFINITIONS = {name: install_data.read_layout(install_data.folder() / name)
                                for name in install_data.DEFINITIONS}
    return _INSTALL_DEFINITIONS


def _listed_fields(path: Path, index: int, entry: dict) -> list[ClassColumn]:
    fields = entry.get("fields", [])
    if not isinstance(fields, list):
        raise StorageError(f"{path}: entry {index}: fields must be an array")
    result = []
    for position, item in enumerate(fields):
        if not isinstance(item, dict) or set(item) - {"name", "type", "size", "must"} or \
                not isinstance(item.get("name"), str) or item.get("type") not in DATA_TYPES or \
                type(item.get("size", 0)) is not int or not 0 <= item.get("size", 0) <= 65535 or \
                not isinstance(item.get("must", False), bool):
            raise StorageError(f"{path}: entry {index}: field {position} must be "
                               '{"name": text, "type": a data type such as "dtVarString", '
                               'optionally "size": 0 to 65535 and "must": a Boolean}')
        if not IDENTIFIER.match(item["name"]):
            raise StorageError(f"{path}: entry {index}: {item['name']!r} is not a field name")
        result.append(ClassColumn(item["name"].upper(), item["type"], item.get("size", 0),
                                  0, item.get("must", False)))
    return result


def _flags(path: Path, index: int, value) -> int:
    if isinstance(value, int) and not isinstance(value, bool):
        return value
    if isinstance(value, list) and all(name in FLAG_BITS for name in value):
        bits = 0
        for name in value:
            bits |= FLAG_BITS[name]
        return bits
    raise StorageError(f"{path}: entry {index}: FLAGS is a number or a list of "
                       f"{', '.join(FLAG_BITS)}")


def _load_classes(storage: Storage, path: Path, entries) -> None:
    catalogue = catalogue_of(storage)
    folder = path.parent
    rows = []
    definitions = {}
    layouts = {}
    for index, entry in enumerate(_entries(path, entries)):
        if not isinstance(entry, dict):
            raise StorageError(f"{path}: entry {index} is not an object")
        unknown = set(entry) - set(CLASS_ROW_KEYS) - {"fields", "LAYOUT"}
        if unknown:
            raise StorageError(f"{path}: entry {index}: unknown key {sorted(unknown)[0]}")
        name = entry.get("NAME")
        if not isinstance(name, str) or not IDENTIFIER.match(name):
            raise StorageError(f"{path}: entry {index}: NAME must be a class name")
        class_id = entry.get("ID") or new_id()
        if not _ID.match(class_id):
            raise StorageError(f"{path}: entry {index}: ID must be 32 hexadecimal digits")
        base = None
        if entry.get("BASE"):
            base = catalogue.get(entry["BASE"])
            if base is None:
                raise StorageError(f"{path}: entry {index}: the base class {entry['BASE']} "
                                   "comes later or does not exist")
        row = {key: entry.get(key, "") for key in CLASS_ROW_KEYS}
        row["ID"] = class_id.upper()
        row["FLAGS"] = _flags(path, index, entry.get("FLAGS", 0))
        row["JSNAME"] = entry.get("JSNAME") or name
        data_class = DataClass(row["ID"], name, row, row["FLAGS"], base,
                               declared_fields(folder, path, index, entry))
        try:
            catalogue.add(data_class)
        except StorageError as error:
            raise StorageError(f"{path}: entry {index} ({name}): {error}") from error
        rows.append(row)
        found = None if "fields" in entry else definition_file(folder, name)
        if found is not None:
            definitions[row["ID"]] = found.read_text(encoding="utf-8")
        if "LAYOUT" in entry:
            if not isinstance(entry["LAYOUT"], str):
                raise StorageError(f"{path}: entry {index}: LAYOUT must be a text")
            layouts[row["ID"]] = entry["LAYOUT"]
    _store_definitions(storage, definitions, layouts)
    class_table = catalogue.get(SYSTEM_CLASS)
    if class_table is None:
        return
    for row in rows:
        values = {key: value for key, value in row.items() if class_table.column(key)}
        insert_record(storage, class_table, values, "")


def _store_definitions(storage: Storage, definitions: dict, layouts: dict) -> None:
    """Keeps each seeded class's definition text and layout as its metadata, so that a client
    reading the class's metadata gets the fields and the layout the class was seeded with."""
    if not definitions and not layouts:
        return
    ensure_metadata(storage)
    for class_id in {**definitions, **layouts}:
        storage.insert(METADATA.name,
                       {"CLS_ID": class_id, "DEFINITION": definitions.get(class_id, ""),
                        "LAYOUT": layouts.get(class_id, ""), "MDAT": now_days()})


def insert_record(storage: Storage, data_class: DataClass, values: dict, user_id: str) -> dict:
    """Adds a record with the system columns the server fills; the values by column name."""
    now = now_days()
    row = {column.name: values.get(column.name) for column in data_class.columns}
    row["CLS"] = data_class.name
    row["STATUS"] = row.get("STATUS") or 0
    for key in ("CUSR", "OUSR", "MUSR"):
        row[key] = row.get(key) or user_id
    for key in ("CDAT", "MDAT"):
        row[key] = row.get(key) or now
    if data_class.is_document:
        row["VER"] = row.get("VER") or new_id()
        row["VERC"] = row.get("VERC") or user_id
        row["VERD"] = row.get("VERD") or now
        row["WVER"] = row.get("WVER") or ""
        row["MAJOR"] = row.get("MAJOR") or 1
        row["MINOR"] = row.get("MINOR") or 0
    storage.insert(data_class.table, row)
    if data_class.is_document:
        storage.insert("versions", {"CLS": data_class.name, "RECORD_ID": row["ID"],
                                    "VER": row["VER"], "MAJOR": row["MAJOR"],
                                    "MINOR": row["MINOR"], "VERC": row["VERC"],
                                    "VERD": row["VERD"]})
    return row


def store_file(storage: Storage, data_class: DataClass, record_id: str, version: str,
               name: str, data: bytes, file_id: str = "", flags: int = 0, build: int = 0,
               last_write: float = 0.0, link_class: str = "", link_id: str = "",
               signed_hash: str = "", sign_time: float = 0.0) -> dict:
    """Keeps the bytes of one file of a document version under a new archive ID."""
    entry = {"ARCHID": new_id(), "CLS": data_class.name, "RECORD_ID": record_id, "VER": version,
             "FILE_ID": file_id or new_id(), "FNAME": name, "FSIZE": len(data),
             "FHASH": file_hash(data, data_class.has_file_integrity), "FLAG": flags,
             "BUILD": build, "LWT": last_write, "LINK_CLASS": link_class, "LINK_ID": link_id,
             "SHASH": signed_hash, "SDAT": sign_time, "CONTENT": data}
    storage.insert("files", entry)
    return entry


def _load_records(storage: Storage, path: Path, entries) -> None:
    catalogue = catalogue_of(storage)
    folder = path.parent.resolve()
    for index, entry in enumerate(_entries(path, entries)):
        if not isinstance(entry, dict) or set(entry) - {"CLASS", "ID", "fields", "files"}:
            raise StorageError(f'{path}: entry {index} must be {{"CLASS", "ID", "fields", '
                               '"files"}')
        data_class = catalogue.get(str(entry.get("CLASS", "")))
        if data_class is None:
            raise StorageError(f"{path}: entry {index}: no class named {entry.get('CLASS')}")
        record_id = str(entry.get("ID") or new_id())
        if not _ID.match(record_id):
            raise StorageError(f"{path}: entry {index}: ID must be 32 hexadecimal digits")
        values = {"ID": record_id.upper()}
        for key, value in (entry.get("fields") or {}).items():
            column = data_class.column(key)
            if column is None:
                raise StorageError(f"{path}: entry {index}: {data_class.name} has no field {key}")
            try:
                values[column.name] = to_stored(column, _seed_variant(value), key)
            except ValueError as error:
                raise StorageError(f"{path}: entry {index}: {error}") from error
        row = insert_record(storage, data_class, values, "")
        files = entry.get("files") or []
        if files and not data_class.is_document:
            raise StorageError(f"{path}: entry {index}: {data_class.name} keeps no files")
        for position, item in enumerate(files):
            _seed_file(storage, data_class, row, folder, f"{path}: entry {index}: file {position}",
                       item)


_UNIX_EPOCH = _dt.datetime(1970, 1, 1, tzinfo=_dt.timezone.utc)
_FILE_KEYS = {"name", "path", "flags", "lastWriteTime", "archiveID", "linkClass", "linkID"}


def _seed_file(storage: Storage, data_class: DataClass, row: dict, folder: Path, where: str,
               item) -> None:
    """One file of a seeded document: "name", and optionally "path" (its stored bytes, a file
    inside the seed folder), "flags" (FLAG), "lastWriteTime" (LWT, ISO 8601 UTC; without it the
    time of the seed file at "path", null for no time), "archiveID" (a link's target archive),
    "linkClass" and "linkID". Without "path" the file has no bytes, and without "archiveID"
    then no archive either."""
    if not isinstance(item, dict) or "name" not in item or set(item) - _FILE_KEYS:
        raise StorageError(f'{where} must be {{"name"}} with any of {sorted(_FILE_KEYS - {"name"})}')
    data = b""
    last_write = 0.0
    if "path" in item:
        source = (folder / str(item["path"])).resolve()
        if folder not in source.parents or not source.is_file():
            raise StorageError(f"{where}: {item['path']} is no file inside the seed folder")
        data = source.read_bytes()
        # Whole milliseconds, as a client keeps a file's time.
        millis = source.stat().st_mtime_ns // 1_000_000
        last_write = datetime_to_days(_UNIX_EPOCH + _dt.timedelta(milliseconds=millis))
    flags = item.get("flags", 0)
    if not isinstance(flags, int) or isinstance(flags, bool) or not 0 <= flags <= 0xFF:
        raise StorageError(f"{where}: flags must be a number from 0 to 255")
    if item.get("lastWriteTime", "") is None:
        last_write = 0.0
    elif "lastWriteTime" in item:
        last_write = iso_to_days(str(item["lastWriteTime"]))
        if last_write is None:
            raise StorageError(f"{where}: lastWriteTime must be an ISO 8601 date and time")
    entry = store_file(storage, data_class, row["ID"], row["VER"], str(item["name"]), data, "",
                       flags, 0, last_write, str(item.get("linkClass", "")),
                       str(item.get("linkID", "")))
    if "archiveID" in item or "path" not in item:
        storage.update("files", {"ARCHID": str(item.get("archiveID", ""))},
                       {"ARCHID": entry["ARCHID"]})


def _seed_variant(value) -> Variant:
    if isinstance(value, bool):
        return boolean(value)
    if isinstance(value, int):
        return int64(value)
    if isinstance(value, float):
        return double(value)
    if value is None:
        return NULL
    return ustr(json.dumps(value) if not isinstance(value, str) else value)


SEED_LOADERS.extend([("classes.json", _load_classes), ("records.json", _load_records)])
