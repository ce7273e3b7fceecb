"""The tables of data classes as the stand-in keeps them: the structure a class expects (from
its stored definition, else from its seed), the structure SQLite holds, the client's text of a
findings list ("__name", "__kind", "__description"; schema.py makes the findings), and the DDL
that creates or changes the table and its indices.

Every name in DDL comes from a class definition or a table and is checked to be a plain
identifier first; DDL has no values to bind.
"""

from __future__ import annotations

import json
import sqlite3
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass

from . import install_data
from .classes import (ACCESS_COLUMNS, DATA_TYPES, DOCUMENT_COLUMNS, SYSTEM_COLUMNS, ClassColumn,
                      DataClass, _SQL_TYPES, _STORED_KINDS, _TYPE_WORDS)
from .class_metadata import METADATA, ensure_metadata, stored_metadata  # noqa: F401
from .storage import IDENTIFIER, Column, Storage, Table

# The kinds of schema objects, as the bits of "SCHEMA".
KIND_TABLE, KIND_INDICES = 1, 32


@dataclass(frozen=True)
class ClassIndex:
    name: str
    fields: tuple[str, ...]
    unique: bool


class SchemaError(ValueError):
    """A definition or a request that names what the class or its table does not have."""


def definition_fields(definition: str, where: str) -> list[ClassColumn]:
    """The stored columns that a definition's fields ask for."""
    try:
        layout = install_data.read_layout_bytes(definition.encode("utf-8"), where)
    except install_data.InstallDataError as error:
        raise SchemaError(str(error)) from error
    columns = []
    for item in layout.fields:
        data_type = _TYPE_WORDS.get(item.type, "dt" + item.type)
        if item.kind in _STORED_KINDS and data_type in DATA_TYPES:
            if not IDENTIFIER.match(item.name):
                raise SchemaError(f"{where}: {item.name!r} is not a field name")
            columns.append(ClassColumn(item.name.upper(), data_type, item.size, item.scale,
                                       item.must))
    return columns


def definition_indices(definition: str, where: str) -> list[ClassIndex]:
    """The indices of a definition (the list "indices": name, fieldsText, unique)."""
    if not definition.strip():
        return []
    try:
        root = ElementTree.fromstring(definition.encode("utf-8"))
    except ElementTree.ParseError as error:
        raise SchemaError(f"{where}: malformed XML: {error}") from error
    indices = []
    for child in root:
        if child.tag.lower() != "indices":
            continue
        for item in child:
            keys = {element.tag.lower(): (element.text or "").strip() for element in item}
            name = keys.get("name", "")
            fields = tuple(f.strip().upper() for f in keys.get("fieldstext", "").split(",")
                           if f.strip())
            if not IDENTIFIER.match(name) or not fields or \
                    not all(IDENTIFIER.match(field) for field in fields):
                raise SchemaError(f"{where}: index {name!r} has no plain name or fields")
            indices.append(ClassIndex(name.upper(), fields,
                                      keys.get("unique", "").lower() in ("true", "1")))
    return indices


def own_fields(storage: Storage, data_class: DataClass) -> list[ClassColumn]:
    """The class's own fields: its stored definition's, else those it was seeded with."""
    stored = stored_metadata(storage, data_class.id)
    if stored and stored["DEFINITION"].strip():
        return definition_fields(stored["DEFINITION"], f"the definition of {data_class.name}")
    return list(data_class.own_fields)


def expected_columns(storage: Storage, data_class: DataClass) -> list[ClassColumn]:
    """The system columns, the fields of the base classes and the class's own, and the version
    columns of a document class, as the class's table should hold them."""
    columns = [ClassColumn(name, data_type) for name, data_type in SYSTEM_COLUMNS]
    chain = []
    current: DataClass | None = data_class
    while current is not None:
        chain.insert(0, current)
        current = current.base
    for owner in chain:
        for own in own_fields(storage, owner):
            if not any(c.name == own.name for c in columns):
                columns.append(own)
    if data_class.is_document:
        columns.extend(ClassColumn(name, data_type) for name, data_type in DOCUMENT_COLUMNS
                       if not any(c.name == name for c in columns))
    return columns


def expected_indices(storage: Storage, data_class: DataClass) -> list[ClassIndex]:
    stored = stored_metadata(storage, data_class.id)
    if not stored:
        return []
    return definition_indices(stored["DEFINITION"], f"the definition of {data_class.name}")


def sql_type(column: ClassColumn) -> str:
    return "TEXT PRIMARY KEY" if column.name == "ID" else _SQL_TYPES[column.kind]


def index_name(data_class: DataClass, index: ClassIndex) -> str:
    return f"{data_class.table}${index.name}"


# --- what SQLite holds ------------------------------------------------------------------

def table_exists(storage: Storage, name: str) -> bool:
    return bool(storage.execute("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                                [name]))


def actual_columns(storage: Storage, name: str) -> dict[str, str]:
    """Column name (upper case) to declared type of an existing table."""
    rows = storage.execute("SELECT name, type, pk FROM pragma_table_info(?)", [name])
    return {row["name"].upper(): (row["type"] + (" PRIMARY KEY" if row["pk"] else "")).strip()
            for row in rows}


def actual_indices(storage: Storage, table: str) -> dict[str, bool]:
    """Index name to uniqueness, for the indices made for the table (not SQLite's own)."""
    rows = storage.execute("SELECT name, \"unique\", origin FROM pragma_index_list(?)", [table])
    return {row["name"]: bool(row["unique"]) for row in rows if row["origin"] == "c"}


# --- findings ---------------------------------------------------------------------------

def findings_text(findings: list[dict]) -> str:
    """The client's text of a findings list: an array, or "{}" when it is empty."""
    return json.dumps(findings, ensure_ascii=False, separators=(",", ":")) if findings else "{}"


# --- DDL --------------------------------------------------------------------------------

def _quoted(name: str) -> str:
    if not IDENTIFIER.match(name):
        raise SchemaError(f"{name!r} is not a plain identifier")
    return f'"{name}"'


def create_table_ddl(storage: Storage, data_class: DataClass) -> list[str]:
    columns = ", ".join(f"{_quoted(c.name)} {sql_type(c)}"
                        for c in expected_columns(storage, data_class))
    return [f"CREATE TABLE {_quoted(data_class.table)} ({columns})"]


def create_index_ddl(data_class: DataClass, index: ClassIndex) -> str:
    unique = "UNIQUE " if index.unique else ""
    fields = ", ".join(_quoted(field) for field in index.fields)
    return (f"CREATE {unique}INDEX {_quoted(index_name(data_class, index))} "
            f"ON {_quoted(data_class.table)} ({fields})")


def create_ddl(storage: Storage, data_class: DataClass, kinds: int) -> list[str]:
    """What creating the asked kinds of objects runs: the table when it is missing, the
    indices that are missing."""
    statements = []
    exists = table_exists(storage, data_class.table)
    if kinds & KIND_TABLE and not exists:
        statements += create_table_ddl(storage, data_class)
    if kinds & KIND_INDICES:
        existing = actual_indices(storage, data_class.table) if exists else {}
        statements += [create_index_ddl(data_class, index)
                       for index in expected_indices(storage, data_class)
                       if index_name(data_class, index) not in existing]
    return statements


def add_column_ddl(data_class: DataClass, column: ClassColumn) -> str:
    return (f"ALTER TABLE {_quoted(data_class.table)} ADD COLUMN {_quoted(column.name)} "
            f"{sql_type(column)}")


def alter_ddl(storage: Storage, data_class: DataClass, kinds: int) -> list[str]:
    """What bringing an existing table up to its definition runs: missing columns are added,
    missing indices created."""
    if not table_exists(storage, data_class.table):
        return create_ddl(storage, data_class, kinds)
    statements = []
    if kinds & KIND_TABLE:
        actual = actual_columns(storage, data_class.table)
        statements += [add_column_ddl(data_class, column)
                       for column in expected_columns(storage, data_class)
                       if column.name not in actual]
    if kinds & KIND_INDICES:
        statements += create_ddl(storage, data_class, KIND_INDICES)
    return statements


def access_table(data_class: DataClass) -> Table:
    return Table(data_class.access_table, tuple(
        Column(name, _SQL_TYPES[DATA_TYPES[data_type]]) for name, data_type in ACCESS_COLUMNS),
        ('PRIMARY KEY ("ID", "ACSUSR")',))


def refresh(storage: Storage, data_class: DataClass) -> None:
    """After DDL: the class's columns are the expected ones its table holds, and the table is
    declared with every column it holds."""
    if not table_exists(storage, data_class.table):
        storage.forget_table(data_class.table)
        return
    actual = actual_columns(storage, data_class.table)
    data_class.columns = [column for column in expected_columns(storage, data_class)
                          if column.name in actual]
    storage.declare_table(Table(data_class.table, tuple(Column(name, declared or "TEXT")
                                                        for name, declared in actual.items())))
