"""Storages: reading them (and the assignments of classes to them), adding, editing, deleting
and testing them, and backing up the database and the file store.

The stand-in has one database, the storage "MAIN" (always there, always first); further
storages are records only, which it cannot connect to. Passwords of storages go only to
administrators; every change, test and backup is for administrators.
"""

from __future__ import annotations

import io
import os
import re
import tempfile
import zipfile

from .classes import MAIN_STORAGE, MAIN_STORAGE_ID, catalogue_of
from .handlers import RequestContext, Reply, handles, success
from .request_helpers import _caller, _flag, _is_admin, _mandatory, _require_admin, fail
from .metadata_handlers import assignments
from .service_handlers import ensure_tables
from .storage import Column, StorageError, Table, new_id
from .tdata import TData
from .variants import NULL, boolean, date, ustr

STORAGE_COLUMNS = ("ID", "NAME", "LABEL", "DESCRIPTION", "TYP", "OPT", "READONLY", "REPLG", "APS",
                   "APE", "DSDRIVER", "DSCHARSET", "DSHOST", "DSNAME", "DSUSER", "DSPWD", "DSUTC",
                   "FSDRIVER", "FSHOST", "FSNAME", "FSUSER", "FSPWD")
_SECRET_COLUMNS = ("DSPWD", "FSPWD")
_FLAG_COLUMNS = ("READONLY", "REPLG")  # kept as "T" or "F"
_DATE_COLUMNS = ("APS", "APE")
STORAGES = Table("storages", tuple(
    Column(name, "TEXT PRIMARY KEY" if name == "ID" else
           "TEXT NOT NULL UNIQUE COLLATE NOCASE" if name == "NAME" else
           "REAL" if name in _DATE_COLUMNS else
           "INTEGER NOT NULL DEFAULT 0" if name == "DSUTC" else "TEXT NOT NULL DEFAULT ''")
    for name in STORAGE_COLUMNS))
_TEXT_KEYS = ("NAME", "LABEL", "DESCRIPTION", "OPT", "DSNAME", "DSHOST", "DSUSER", "DSPWD",
              "DSCHARSET", "DSDRIVER", "FSNAME", "FSHOST", "FSUSER", "FSPWD", "FSDRIVER")
_SAFE_NAME = re.compile(r"[^A-Za-z0-9._$-]")


def _ensure(storage) -> None:
    with storage.locked():
        if STORAGES.name not in storage.tables:
            ensure_tables(storage, STORAGES)
            if not storage.select(STORAGES.name, {"ID": MAIN_STORAGE_ID}):
                storage.insert(STORAGES.name, {"ID": MAIN_STORAGE_ID, "NAME": MAIN_STORAGE,
                                               "LABEL": "Main storage", "TYP": "W",
                                               "READONLY": "F", "REPLG": "F"})


def _rows(storage) -> list[dict]:
    rows = storage.select(STORAGES.name, order_by=("NAME",))
    return sorted(rows, key=lambda row: row["ID"] != MAIN_STORAGE_ID)  # "MAIN" first


def _cell(name: str, value, show_secrets: bool):
    if name in _SECRET_COLUMNS:
        return ustr(value if show_secrets else "")
    if name in _DATE_COLUMNS:
        return NULL if value is None else date(value)
    if name == "DSUTC":
        return boolean(bool(value))
    return ustr(value or "")


@handles("/storage/read")
def storages_read(context: RequestContext) -> Reply:
    storage = context.server.storage
    _ensure(storage)
    admin = _is_admin(context, _caller(context))
    by_name = {row["NAME"].upper(): row for row in _rows(storage)}
    if context.params.find("CLS") is None:
        records = [[_cell(name, row[name], admin) for name in STORAGE_COLUMNS]
                   for row in _rows(storage)]
        return Reply([("success", True)], [TData(list(STORAGE_COLUMNS), records)])
    class_id = context.params.text("CLS")
    catalogue = catalogue_of(storage)
    wanted = None
    if class_id:
        wanted = catalogue.by_id(class_id)
        if wanted is None:
            raise fail(context, f"There is no data class with the ID '{class_id}'")
    records = []
    for assignment in assignments(storage):
        data_class = catalogue.get(assignment["CLS"])
        row = by_name.get(assignment["STORAGE"].upper())
        if data_class is None or row is None or (wanted is not None and data_class is not wanted):
            continue
        records.append([_cell(name, row[name], admin) for name in STORAGE_COLUMNS] +
                       [ustr(data_class.id), ustr(str(assignment["STATE"])),
                        ustr(assignment["VERIFY"]), ustr(assignment["ACTV"])])
    fields = list(STORAGE_COLUMNS) + ["CLS", "STATE", "VERIFY", "ACTV"]
    return Reply([("success", True)], [TData(fields, records)])


def _settings(context: RequestContext) -> dict:
    values = {key: _mandatory(context, key) for key in _TEXT_KEYS}
    if not values["NAME"].strip():
        raise fail(context, "A storage needs a name")
    storage_type = _mandatory(context, "TYP")
    if storage_type not in ("", "W", "A", "B"):
        raise fail(context, f"{storage_type!r} is no storage type (W, A or B)")
    values["TYP"] = storage_type
    for key in _FLAG_COLUMNS:
        values[key] = "T" if _flag(context, key) else "F"
    values["DSUTC"] = 1 if _flag(context, "DSUTC") else 0
    return values


@handles("/storage/add")
def storage_add(context: RequestContext) -> Reply:
    _require_admin(context)
    storage = context.server.storage
    _ensure(storage)
    values = _settings(context)
    values["ID"] = (context.params.text("ID") or new_id()).upper()
    try:
        storage.insert(STORAGES.name, values)
    except StorageError as error:
        raise fail(context, f"The storage {values['NAME']} was not added: {error}") from error
    return success()


@handles("/storage/edit")
def storage_edit(context: RequestContext) -> Reply:
    _require_admin(context)
    storage = context.server.storage
    _ensure(storage)
    storage_id = _mandatory(context, "ID").upper()
    values = _settings(context)
    if storage_id == MAIN_STORAGE_ID and values["NAME"].upper() != MAIN_STORAGE:
        raise fail(context, f"The storage {MAIN_STORAGE} keeps its name")
    try:
        changed = storage.update(STORAGES.name, values, {"ID": storage_id})
    except StorageError as error:
        raise fail(context, f"The storage {values['NAME']} was not changed: {error}") from error
    if not changed:
        raise fail(context, f"There is no storage with the ID '{storage_id}'")
    return success()


def _storage_row(context: RequestContext, key: str = "ID") -> dict:
    storage = context.server.storage
    _ensure(storage)
    storage_id = _mandatory(context, key).upper()
    rows = storage.select(STORAGES.name, {"ID": storage_id})
    if not rows:
        raise fail(context, f"There is no storage with the ID '{storage_id}'")
    return rows[0]


@handles("/storage/delete")
def storage_delete(context: RequestContext) -> Reply:
    _require_admin(context)
    row = _storage_row(context)
    if row["ID"] == MAIN_STORAGE_ID:
        raise fail(context, f"The storage {MAIN_STORAGE} cannot be deleted")
    storage = context.server.storage
    if any(item["STORAGE"].upper() == row["NAME"].upper() for item in assignments(storage)):
        raise fail(context, f"Data classes are attached to the storage {row['NAME']}")
    storage.delete(STORAGES.name, {"ID": row["ID"]})
    return success()


def _connectable(context: RequestContext) -> dict:
    _require_admin(context)
    row = _storage_row(context)
    if row["ID"] != MAIN_STORAGE_ID:
        raise fail(context, f"Cannot connect to the storage {row['NAME']}: the stand-in has "
                            f"only its own storage {MAIN_STORAGE}")
    return row


@handles("/storage/test/db")
def storage_test_db(context: RequestContext) -> Reply:
    _connectable(context)
    return success()


@handles("/storage/test/file")
def storage_test_file(context: RequestContext) -> Reply:
    _connectable(context)
    return success()


@handles("/storage/backup/db")
def storage_backup_db(context: RequestContext) -> Reply:
    """A copy of the whole database as an SQLite file (the client's PATH names where the client
    keeps it; the server writes nothing there)."""
    _connectable(context)
    handle, path = tempfile.mkstemp(suffix=".sqlite")
    os.close(handle)
    try:
        context.server.storage.backup_to(path)
        with open(path, "rb") as file:
            data = file.read()
    finally:
        os.remove(path)
    return Reply([("success", True)], [data])


@handles("/storage/backup/file")
def storage_backup_file(context: RequestContext) -> Reply:
    """The stored files as a zip: "<class>/<record>/<archive ID>-<file name>"."""
    _connectable(context)
    rows = context.server.storage.select("files", order_by=("CLS", "RECORD_ID", "ARCHID"))
    if not rows:
        return Reply([("success", True)], [b""])
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for row in rows:
            name = "/".join(_SAFE_NAME.sub("_", part) or "_" for part in
                            (row["CLS"], row["RECORD_ID"], f"{row['ARCHID']}-{row['FNAME']}"))
            archive.writestr(name, bytes(row["CONTENT"]))
    return Reply([("success", True)], [buffer.getvalue()])
