"""The server's smaller services: sequence generators, notes on records, server settings and
the saved searches of users.

Rights are the stand-in's own, from the caller as stored: generators are added, edited and
deleted by administrators only, any user takes their next values; a note is deleted by its
author or an administrator; settings are open to every user; a saved search belongs to the
grantee it was saved for, and only that grantee or an administrator reads, changes or deletes
it. A saved search's values are also its row of "SYS$SEARCH" (owned by the caller that added
it), so that the class's record reads list it. The tables are created on first use; SQL carries declared names only, values are bound.
"""

from __future__ import annotations

import json
import zlib

from .classes import catalogue_of, insert_record
from .handlers import RequestContext, Reply, handles, success
from .request_helpers import (_caller, _flag, _is_admin, _mandatory, _require_admin,  # noqa: F401
                              class_of, fail)
from .json_values import json_to_variant
from .params import params_from_json
from .record_handlers import (SEARCH_CLASS, Caller, check_storage, find_record, received_values,
                              remove_record, select_rows)
from .storage import SEED_LOADERS, Column, StorageError, Table, new_id
from .tdata import TData
from .variants import byte_array, date, int32, iso_to_days, now_days, ustr

GENERATORS = Table("generators", (
    Column("ID", "TEXT PRIMARY KEY"),
    Column("NAME", "TEXT NOT NULL UNIQUE COLLATE NOCASE"),
    Column("CODE", "TEXT NOT NULL DEFAULT ''"),
    Column("STARTWITH", "INTEGER NOT NULL DEFAULT 1"),
    Column("INCREMENTBY", "INTEGER NOT NULL DEFAULT 1"),
    Column("LAST", "INTEGER"),  # the value handed out last; NULL before the first
))
REMARKS = Table("remarks", (
    Column("CLS", "TEXT NOT NULL COLLATE NOCASE"),
    Column("RECORD_ID", "TEXT NOT NULL"),
    Column("DAT_MS", "INTEGER NOT NULL"),  # the note's date-time in whole milliseconds
    Column("DAT", "REAL NOT NULL"),
    Column("CUSR", "TEXT NOT NULL"),
    Column("NOTE", "BLOB NOT NULL"),
), ("PRIMARY KEY (CLS, RECORD_ID, DAT_MS)",))
SETTINGS = Table("settings", (
    Column("NAME", "TEXT PRIMARY KEY COLLATE NOCASE"),
    Column("VAL", "TEXT NOT NULL DEFAULT ''"),
))
SEARCHES = Table("searches", (
    Column("ID", "TEXT PRIMARY KEY"),
    Column("GRANTEE", "TEXT NOT NULL"),
    Column("FIELDS", "TEXT NOT NULL DEFAULT '[]'"),  # the attributes' parameter list
    Column("DEFINITION", "BLOB NOT NULL"),
))
SEARCH_COLUMNS = ("NAME", "LABEL", "DESCRIPTION")
_MS_PER_DAY = 86400000


def install(storage) -> None:
    """Creates the tables of notes, settings, generators and saved searches at start: made
    first by a request inside a client transaction, a table would go with its rollback."""
    ensure_tables(storage, GENERATORS, REMARKS, SETTINGS, SEARCHES)


def ensure_tables(storage, *tables: Table) -> None:
    """Creates the tables the first time a request needs them."""
    with storage.locked():
        for table in tables:
            if table.name not in storage.tables:
                storage.add_table(table)


def _integer(context: RequestContext, name: str) -> int:
    if context.params.find(name) is None:
        raise fail(context, f"Mandatory parameter {name} is missing")
    return context.params.integer(name)


def _days(context: RequestContext, name: str) -> float:
    param = context.params.find(name)
    if param is None:
        raise fail(context, f"Mandatory parameter {name} is missing")
    value = json_to_variant(param.raw).value
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(value)
    days = iso_to_days(str(value)) if value is not None else None
    if days is None:
        raise fail(context, f"Parameter {name} is not a date-time")
    return days


def _bytes(context: RequestContext, name: str) -> bytes:
    """A byte-array parameter; a parameter without a value gives no bytes."""
    param = context.params.find(name)
    if param is None:
        raise fail(context, f"Mandatory parameter {name} is missing")
    if not param.present or param.raw is None:
        return b""
    value = param.variant
    if isinstance(value.value, (bytes, bytearray)):
        return bytes(value.value)
    if isinstance(value.value, str):
        return value.value.encode("utf-8")
    raise fail(context, f"Parameter {name} is not an array of bytes")


# --- generators ------------------------------------------------------------------------

def _generator_table(rows: list[dict]) -> TData:
    return TData(["ID", "NAME", "CODE", "STARTWITH", "INCREMENTBY"],
                 [[ustr(row["ID"]), ustr(row["NAME"]), ustr(row["CODE"]),
                   int32(row["STARTWITH"]), int32(row["INCREMENTBY"])] for row in rows])


@handles("/generator/read")
def generators_read(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, GENERATORS)
    return Reply([("success", True)], [_generator_table(storage.select("generators",
                                                                           order_by=("NAME",)))])


def _generator_values(context: RequestContext) -> dict:
    name = _mandatory(context, "NAME")
    if not name.strip():
        raise fail(context, "A generator needs a name")
    return {"NAME": name, "CODE": _mandatory(context, "CODE"),
            "STARTWITH": _integer(context, "STARTWITH"),
            "INCREMENTBY": _integer(context, "INCREMENTBY")}


@handles("/generator/add")
def generator_add(context: RequestContext) -> Reply:
    _require_admin(context)
    storage = context.server.storage
    ensure_tables(storage, GENERATORS)
    values = _generator_values(context)
    values["ID"] = (context.params.text("ID") or new_id()).upper()
    try:
        storage.insert("generators", values)
    except StorageError as error:
        raise fail(context, f"The generator {values['NAME']} cannot be added: {error}") from error
    return success()


@handles("/generator/edit")
def generator_edit(context: RequestContext) -> Reply:
    _require_admin(context)
    storage = context.server.storage
    ensure_tables(storage, GENERATORS)
    generator_id = _mandatory(context, "ID").upper()
    values = _generator_values(context)
    if _flag(context, "FORCE"):
        values["LAST"] = None  # the next value starts again at STARTWITH
    try:
        changed = storage.update("generators", values, {"ID": generator_id})
    except StorageError as error:
        raise fail(context, f"The generator {values['NAME']} cannot be changed: {error}") from error
    if not changed:
        raise fail(context, f"There is no generator with the ID '{generator_id}'")
    return success()


@handles("/generator/delete")
def generator_delete(context: RequestContext) -> Reply:
    _require_admin(context)
    storage = context.server.storage
    ensure_tables(storage, GENERATORS)
    generator_id = _mandatory(context, "ID").upper()
    if not storage.delete("generators", {"ID": generator_id}):
        raise fail(context, f"There is no generator with the ID '{generator_id}'")
    return success()


@handles("/generator/next")
def generator_next(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, GENERATORS)
    name = _mandatory(context, "NAME")
    with storage.locked():  # read and step as one
        rows = storage.select("generators", {"NAME": name})
        if not rows:
            raise fail(context, f"There is no generator named '{name}'")
        row = rows[0]
        value = row["STARTWITH"] if row["LAST"] is None else row["LAST"] + row["INCREMENTBY"]
        storage.update("generators", {"LAST": value}, {"ID": row["ID"]})
    return success(("VALUE", value))


def _load_generators(storage, path, entries) -> None:
    """The seed's "generators.json": an array of {"ID", "NAME", "CODE"?, "STARTWITH"?,
    "INCREMENTBY"?}."""
    if not isinstance(entries, list):
        raise StorageError(f"{path}: expected a JSON array")
    ensure_tables(storage, GENERATORS)
    allowed = {"ID", "NAME", "CODE", "STARTWITH", "INCREMENTBY"}
    for index, entry in enumerate(entries):
        if not isinstance(entry, dict) or not {"ID", "NAME"} <= set(entry) <= allowed:
            raise StorageError(f"{path}: entry {index} must be {{ID, NAME, CODE?, STARTWITH?, "
                               f"INCREMENTBY?}}")
        row = {"ID": str(entry["ID"]).upper(), "NAME": str(entry["NAME"]),
               "CODE": str(entry.get("CODE", "")),
               "STARTWITH": int(entry.get("STARTWITH", 1)),
               "INCREMENTBY": int(entry.get("INCREMENTBY", 1))}
        try:
            storage.insert("generators", row)
        except StorageError as error:
            raise StorageError(f"{path}: entry {index}: {error}") from error


SEED_LOADERS.append(("generators.json", _load_generators))


# --- notes -----------------------------------------------------------------------------

def _note_key(context: RequestContext, with_date: bool = True) -> tuple:
    """The class, the record (which the caller must see) and the note's date-time."""
    data_class = class_of(context)
    caller = Caller(context)
    record_id = _mandatory(context, "ID")
    record = find_record(context, data_class, record_id)
    if not caller.sees(data_class, record.get("__ACL") or ""):
        raise fail(context, f"There is no record {record_id} in {data_class.name}")
    days = _days(context, "DAT") if with_date else 0.0
    return data_class, caller, record["ID"], days


@handles("/record/remark/add")
def remark_add(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, REMARKS)
    data_class, caller, record_id, days = _note_key(context)
    note = _mandatory(context, "NOTE")
    try:
        storage.insert("remarks", {"CLS": data_class.name, "RECORD_ID": record_id,
                                   "DAT_MS": round(days * _MS_PER_DAY), "DAT": days,
                                   "CUSR": caller.id, "NOTE": note.encode("utf-8")})
    except StorageError as error:
        raise fail(context, "A note with this date-time exists already") from error
    return success()


@handles("/record/remark/delete")
def remark_delete(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, REMARKS)
    data_class, caller, record_id, days = _note_key(context)
    key = {"CLS": data_class.name, "RECORD_ID": record_id, "DAT_MS": round(days * _MS_PER_DAY)}
    with storage.locked():
        rows = storage.select("remarks", key)
        if not rows:
            raise fail(context, "There is no such note")
        if rows[0]["CUSR"] != caller.id and not caller.admin:
            raise fail(context, "Only the author or an administrator may delete this note")
        storage.delete("remarks", key)
    return success()


@handles("/record/remark/read")
def remarks_read(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, REMARKS)
    check_storage(context)
    data_class, _, record_id, _ = _note_key(context, with_date=False)
    rows = storage.select("remarks", {"CLS": data_class.name, "RECORD_ID": record_id},
                          ("DAT_MS",))
    table = TData(["ID", "DAT", "CUSR", "NOTE"],
                  [[ustr(row["RECORD_ID"]), date(row["DAT"]), ustr(row["CUSR"]),
                    byte_array(bytes(row["NOTE"]))] for row in rows])
    return Reply([("success", True)], [table])


# --- settings --------------------------------------------------------------------------

@handles("/settings/read")
def settings_read(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, SETTINGS)
    rows = storage.select("settings", order_by=("NAME",))
    return Reply([("success", True)], [TData(["NAME", "VAL"], [[ustr(row["NAME"]),
                                                                ustr(row["VAL"])]
                                                               for row in rows])])


@handles("/settings/update")
def settings_update(context: RequestContext) -> Reply:
    # Every client reads the settings, and some hold secrets (the AI call's token and host):
    # only an administrator changes them.
    _require_admin(context)
    storage = context.server.storage
    ensure_tables(storage, SETTINGS)
    name = _mandatory(context, "NAME")
    if not name:
        raise fail(context, "A setting needs a name")
    value = _mandatory(context, "VAL")
    with storage.locked():
        if not storage.update("settings", {"VAL": value}, {"NAME": name}):
            storage.insert("settings", {"NAME": name, "VAL": value})
    return success()


@handles("/settings/delete")
def settings_delete(context: RequestContext) -> Reply:
    _require_admin(context)
    storage = context.server.storage
    ensure_tables(storage, SETTINGS)
    storage.delete("settings", {"NAME": _mandatory(context, "NAME")})
    return success()


# --- saved searches --------------------------------------------------------------------

def _search(context: RequestContext, search_id: str) -> dict:
    """The stored search the caller owns (or any, for an administrator)."""
    rows = context.server.storage.select("searches", {"ID": search_id.upper()})
    user = _caller(context)
    if not rows or (rows[0]["GRANTEE"] != user["ID"] and not _is_admin(context, user)):
        raise fail(context, f"There is no saved search with the ID '{search_id}'")
    return rows[0]


def _search_fields(context: RequestContext) -> list:
    param = context.params.find("fields")
    if param is None or not param.present or param.raw is None:
        return []
    items = param.raw
    if isinstance(items, str):
        try:
            items = json.loads(items) if items.strip() else []
        except ValueError as error:
            raise fail(context, "fields is not a parameter list") from error
    if not isinstance(items, list):
        raise fail(context, "fields is not a parameter list")
    params_from_json(items)  # checks the shape
    return items


def _store_search_row(context: RequestContext, search_id: str, user_id: str,
                      adding: bool) -> None:
    """Keeps the search's values as its row of the saved-search class (when the server has that
    class), so that the class's record reads list it; the caller owns a row it adds."""
    storage = context.server.storage
    data_class = catalogue_of(storage).get(SEARCH_CLASS)
    if data_class is None:
        return
    present = context.params.find("fields")
    values = received_values(context, data_class) if present is not None else {}
    for name in ("ID", "CLS", "CUSR", "CDAT", "OUSR"):
        values.pop(name, None)
    if not adding and select_rows(storage, data_class, 't."ID" = ?', [search_id]):
        values["MUSR"] = user_id
        values["MDAT"] = now_days()
        storage.update(data_class.table, values, {"ID": search_id})
        return
    values.update({"ID": search_id, "OUSR": user_id, "CUSR": user_id})
    insert_record(storage, data_class, values, user_id)


def _store_search(context: RequestContext, adding: bool) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, SEARCHES)
    search_id = _mandatory(context, "ID").upper() or new_id()
    values = {"FIELDS": json.dumps(_search_fields(context)),
              "DEFINITION": _bytes(context, "DEFINITION")}
    with storage.locked():
        if adding:
            owner = params_from_json(json.loads(values["FIELDS"])).text("GRANTEE")
            user = _caller(context)
            if owner and owner.upper() != user["ID"] and not _is_admin(context, user):
                raise fail(context, "A search is saved only for oneself")
            try:
                storage.insert("searches", {"ID": search_id,
                                            "GRANTEE": (owner or user["ID"]).upper(), **values})
            except StorageError as error:
                raise fail(context, f"The search {search_id} exists already") from error
        else:
            _search(context, search_id)
            storage.update("searches", values, {"ID": search_id})
        _store_search_row(context, search_id, _caller(context)["ID"], adding)
    return success()


@handles("/search/add")
def search_add(context: RequestContext) -> Reply:
    return _store_search(context, adding=True)


@handles("/search/edit")
def search_edit(context: RequestContext) -> Reply:
    return _store_search(context, adding=False)


@handles("/search/delete")
def search_delete(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, SEARCHES)
    with storage.locked():
        row = _search(context, _mandatory(context, "ID"))
        storage.delete("searches", {"ID": row["ID"]})
        data_class = catalogue_of(storage).get(SEARCH_CLASS)
        if data_class is not None:
            remove_record(storage, data_class, row["ID"])
    return success()


@handles("/search/read")
def searches_read(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, SEARCHES)
    user = _caller(context)
    grantee = (context.params.text("GRANTEE") or user["ID"]).upper()
    if grantee != user["ID"] and not _is_admin(context, user):
        raise fail(context, "Only an administrator reads the searches of others")
    records = []
    for row in storage.select("searches", {"GRANTEE": grantee}, ("ID",)):
        fields = params_from_json(json.loads(row["FIELDS"]))
        records.append([ustr(row["ID"]), ustr(row["GRANTEE"]),
                        *(ustr(fields.text(name)) for name in SEARCH_COLUMNS)])
    return Reply([("success", True)], [TData(["ID", "GRANTEE", *SEARCH_COLUMNS], records)])


@handles("/search/definition")
def search_definition(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, SEARCHES)
    row = _search(context, _mandatory(context, "ID"))
    definition = bytes(row["DEFINITION"])
    # The definition goes back compressed; an empty one as no bytes.
    return success(("DEFINITION", byte_array(zlib.compress(definition) if definition else b"")))


@handles("/search/definition/set")
def search_definition_set(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, SEARCHES)
    with storage.locked():
        row = _search(context, _mandatory(context, "ID"))
        storage.update("searches", {"DEFINITION": _bytes(context, "DEFINITION")},
                       {"ID": row["ID"]})
    return success()
