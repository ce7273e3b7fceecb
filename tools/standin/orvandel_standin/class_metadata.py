"""The stored metadata of data classes (definition, attributes layout and script text), one row
per class in the table "class_metadata"; the seed loader and the metadata requests both keep it.
"""

from __future__ import annotations

from .storage import Column, Storage, Table

METADATA = Table("class_metadata", (
    Column("CLS_ID", "TEXT PRIMARY KEY"),
    Column("DEFINITION", "TEXT NOT NULL DEFAULT ''"),
    Column("LAYOUT", "TEXT NOT NULL DEFAULT ''"),
    Column("SCRIPT", "TEXT NOT NULL DEFAULT ''"),
    Column("MDAT", "REAL NOT NULL DEFAULT 0"),
))


def ensure_metadata(storage: Storage) -> None:
    with storage.locked():
        if METADATA.name not in storage.tables:
            storage.add_table(METADATA)


def stored_metadata(storage: Storage, class_id: str) -> dict | None:
    ensure_metadata(storage)
    rows = storage.select(METADATA.name, {"CLS_ID": class_id})
    return rows[0] if rows else None
