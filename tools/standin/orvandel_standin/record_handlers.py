"""Records of data classes: reading with conditions and sortings, adding, editing, deleting,
replacing, marking as read, finalizing, locks, and application runs.

Rights are the stand-in's own, from the caller as stored (the request's "security" flag changes
nothing): administrators pass every check; a class with security shows a record only to
grantees allowed on the record's access list; adding needs "c" on the class row's access list;
editing "w", deleting "d" and finalizing "f" on the record's access list, or on the class
row's when the class has no security. A record locked by another session refuses a lock, an
edit and a delete. Tables carry the class's columns and "ACL"; their source is the system
storage "MAIN".
"""

from __future__ import annotations

import json

from .change_log import write_log_row
from .classes import (ACCESS_COLUMNS, MAIN_STORAGE, SYSTEM_CLASS, ClassColumn, DataClass,
                      catalogue_of, insert_record, to_stored, to_variant)
from .conditions import ConditionSQL, order_by
from .errors import ServerError
from .handlers import RequestContext, Reply, handles, success
from . import sql_catalogue
from .request_helpers import _caller, _flag, _is_admin, _mandatory, class_of, fail  # noqa: F401
from .json_values import compact, json_to_variant
from .rights import AclError, holds_right, refusal, sees_record
from .storage import StorageError, new_id
from .tdata import TData
from .variants import days_to_iso, iso_to_days, now_days, ustr

CREATE, CHANGE, DELETE, FINALIZE, EXECUTE = "c", "w", "d", "f", "x"
APP_CLASS = "SYS$APP"
# Saved searches: a user reads only the ones the user owns.
SEARCH_CLASS = "SYS$SEARCH"
_SERVER_COLUMNS = ("ID", "CLS")
# The columns of a record's access by one user, which a client sends with a record's values.
_ACCESS_COLUMNS = ("ACSUSR", "ACSDAT", "ACSSTAT")


class Caller:
    """The caller's user, groups and administrator status, with the right checks on records."""

    def __init__(self, context: RequestContext) -> None:
        self.context = context
        self.storage = context.server.storage
        self.user = _caller(context)
        self.admin = _is_admin(context, self.user)
        self.groups = [group["NAME"] for group in self.storage.groups_of(self.user["ID"])]
        self.session = context.require_session()

    @property
    def id(self) -> str:
        return self.user["ID"]

    def sees(self, data_class: DataClass, acl: str) -> bool:
        if self.admin or not data_class.has_security:
            return True
        try:
            return sees_record(acl, self.user["NAME"], self.groups)
        except AclError:
            return False  # a stored list that does not parse grants nothing

    def holds(self, acl: str, code: str) -> bool:
        if self.admin:
            return True
        try:
            return holds_right(acl, self.user["NAME"], self.groups, code)
        except AclError:
            return False

    def require(self, data_class: DataClass, record_id: str, code: str) -> None:
        """The right on the record (or, for a class without security, on its class row)."""
        if data_class.has_security and code != CREATE:
            acl = self.storage.acl(data_class.name, record_id)
        else:
            acl = self.storage.acl(SYSTEM_CLASS, data_class.id)
        if not self.holds(acl, code):
            raise ServerError(refusal(code, data_class.row, "" if code == CREATE else record_id),
                              method=self.context.request.path)


def check_storage(context: RequestContext, key: str = "storage") -> None:
    param = context.params.find(key)
    if param is not None:
        name = context.params.text(key)
        if name and name.upper() != MAIN_STORAGE:
            raise fail(context, f"There is no storage named '{name}'")


def record_table(data_class: DataClass, rows: list[dict],
                 caller: "Caller | None" = None) -> TData:
    """The rows as a result table; with a caller, a class that monitors user access adds
    that caller's access (ACSUSR, ACSDAT, ACSSTAT) to each row."""
    columns = list(data_class.columns)
    if caller is not None and data_class.monitors_access:
        columns += [ClassColumn(name, data_type) for name, data_type in ACCESS_COLUMNS
                    if name != "ID"]
        rows = with_access(caller, data_class, rows)
    fields = [column.name for column in columns] + ["ACL"]
    records = [[to_variant(column, row.get(column.name)) for column in columns]
               + [ustr(row.get("__ACL") or "")] for row in rows]
    return TData(fields, records, MAIN_STORAGE)


def with_access(caller: "Caller", data_class: DataClass, rows: list[dict]) -> list[dict]:
    """The rows with the caller's access to each (none where the caller has none)."""
    accessed = {}
    if data_class.access_table in caller.storage.tables:
        accessed = {entry["ID"]: entry for entry in
                    caller.storage.select(data_class.access_table, {"ACSUSR": caller.id})}
    return [{**row, **{name: (accessed.get(row["ID"]) or {}).get(name)
                       for name in ("ACSUSR", "ACSDAT", "ACSSTAT")}} for row in rows]


def select_rows(storage, data_class: DataClass, where: str = "1 = 1", binds=(),
                order: str = "") -> list[dict]:
    sql = (f'SELECT t.*, a."ACL" AS "__ACL" FROM "{data_class.table}" t '
           f'LEFT JOIN "acls" a ON a."CLASS" = ? AND a."RECORD_ID" = t."ID" '
           f"WHERE {where}{order}")
    return storage.execute(sql, [data_class.name, *binds])


def find_record(context: RequestContext, data_class: DataClass, record_id: str) -> dict:
    rows = select_rows(context.server.storage, data_class, 't."ID" = ?', [record_id])
    if not rows:
        raise fail(context, f"There is no record {record_id} in {data_class.name}")
    return rows[0]


def require_unlocked(context: RequestContext, caller: Caller, data_class: DataClass,
                     record_id: str) -> None:
    for lock in caller.storage.select("record_locks", {"CLS": data_class.name, "ID": record_id}):
        if lock["SESSION"] != caller.session.id:
            raise fail(context, f"The record {record_id} of {data_class.name} is locked by "
                                f"{lock['USER']}")


def refuse_foreign_check_out(context: RequestContext, caller: Caller, data_class: DataClass,
                             row: dict) -> None:
    """A document checked out by another user keeps its fields and files for that user's
    check-in: a write that does not go through the check-out is refused, naming the holder."""
    holder_id = row.get("WVERC") or ""
    if not data_class.is_document or not holder_id or holder_id == caller.id:
        return
    raise fail(context, f"The document {row['ID']} is checked out by "
                        f"{check_out_holder(caller.storage, row)}")


def check_out_holder(storage, row: dict) -> str:
    """The name of the user holding the document's check-out (its ID when no longer known)."""
    holder_id = row.get("WVERC") or ""
    holder = storage.grantee_by_id(holder_id)
    return holder["NAME"] if holder else holder_id


def received_values(context: RequestContext, data_class: DataClass, key: str = "fields") -> dict:
    """The record's values of a "fields" parameter list, checked against the class's
    columns."""
    param = context.params.find(key)
    if param is None:
        raise fail(context, f"Mandatory parameter {key} is missing")
    items = param.raw if param.present and param.raw is not None else []  # empty: no value
    if isinstance(items, str):
        try:
            items = json.loads(items) if items.strip() else []
        except ValueError as error:
            raise fail(context, f"{key} is not a parameter list") from error
    if not isinstance(items, list):
        raise fail(context, f"{key} is not a parameter list")
    values = {}
    for item in items:
        if not isinstance(item, dict):
            raise fail(context, f"{key} holds an entry that is no parameter")
        members = {name.lower(): value for name, value in item.items()}
        name = members.get("name", "")
        if data_class.monitors_access and isinstance(name, str) and name.upper() in _ACCESS_COLUMNS:
            continue  # each user's access lives in the access table ("/record/markread")
        column = data_class.column(name) if isinstance(name, str) else None
        if column is None:
            raise fail(context, f"The class {data_class.name} has no field '{name}'")
        try:
            values[column.name] = to_stored(column, json_to_variant(members.get("value")), name)
        except ValueError as error:
            raise fail(context, str(error)) from error
    return values


def remove_record(storage, data_class: DataClass, record_id: str) -> None:
    storage.delete(data_class.table, {"ID": record_id})
    storage.delete("acls", {"CLASS": data_class.name, "RECORD_ID": record_id})
    storage.delete("record_locks", {"CLS": data_class.name, "ID": record_id})
    if data_class.is_document:
        storage.delete("files", {"CLS": data_class.name, "RECORD_ID": record_id})
        storage.delete("versions", {"CLS": data_class.name, "RECORD_ID": record_id})


def release_own_lock(caller: Caller, data_class: DataClass, record_id: str) -> None:
    caller.storage.delete("record_locks", {"CLS": data_class.name, "ID": record_id,
                                           "SESSION": caller.session.id})


# --- reading ----------------------------------------------------------------------------

@handles("/record/read")
def records_read(context: RequestContext) -> Reply:
    caller = Caller(context)
    data_class = class_of(context)
    check_storage(context)
    builder = ConditionSQL(data_class, caller.id, "t")
    condition = context.params.find("condition")
    where = builder.where(condition.raw if condition is not None and condition.present else None)
    sorting = context.params.find("sort")
    order = order_by(data_class, sorting.raw if sorting is not None and sorting.present else None,
                     "t")
    rows = [row for row in select_rows(caller.storage, data_class, where, builder.binds, order)
            if caller.sees(data_class, row.get("__ACL") or "")]
    if data_class.name == SEARCH_CLASS and not caller.admin:
        rows = [row for row in rows if row.get("OUSR") == caller.id]
    limit = context.params.integer("maxRecordsCount", 0)
    if limit > 0:
        rows = rows[:limit]
    reply = success()
    reply.tables = [record_table(data_class, rows, caller)]
    return reply


@handles("/record/get")
def record_get(context: RequestContext) -> Reply:
    caller = Caller(context)
    record_id = _mandatory(context, "ID")
    check_storage(context)
    if context.params.find("CLS") is not None:
        classes = [class_of(context)]
    else:
        classes = catalogue_of(caller.storage).all()
    for data_class in classes:
        rows = select_rows(caller.storage, data_class, 't."ID" = ?', [record_id])
        if rows:
            visible = [row for row in rows if caller.sees(data_class, row.get("__ACL") or "")]
            reply = success()
            reply.tables = [record_table(data_class, visible, caller)]
            return reply
    if len(classes) == 1:
        reply = success()
        reply.tables = [record_table(classes[0], [], caller)]
        return reply
    raise fail(context, f"There is no record {record_id}")


# --- changing ---------------------------------------------------------------------------

@handles("/record/add")
def record_add(context: RequestContext) -> Reply:
    add_record(context)
    return success()


def add_record(context: RequestContext) -> tuple[Caller, DataClass, dict]:
    caller = Caller(context)
    data_class = class_of(context)
    caller.require(data_class, "", CREATE)
    values = received_values(context, data_class)
    record_id = _mandatory(context, "ID") or values.get("ID") or new_id()
    values["ID"] = record_id
    with caller.storage.locked():
        if select_rows(caller.storage, data_class, 't."ID" = ?', [record_id]):
            raise fail(context, f"A record {record_id} exists in {data_class.name} already")
        try:
            row = insert_record(caller.storage, data_class, values, caller.id)
        except StorageError as error:
            raise fail(context, f"The record was not added: {error}") from error
        write_log_row(context, caller, data_class, record_id, "add")
    return caller, data_class, row


@handles("/record/edit")
def record_edit(context: RequestContext) -> Reply:
    edit_record(context, received_values(context, class_of(context)))
    return success()


def edit_record(context: RequestContext, values: dict) -> tuple[Caller, DataClass, dict]:
    caller = Caller(context)
    data_class = class_of(context)
    record_id = _mandatory(context, "ID")
    with caller.storage.locked():
        row = find_record(context, data_class, record_id)
        caller.require(data_class, record_id, CHANGE)
        require_unlocked(context, caller, data_class, record_id)
        refuse_foreign_check_out(context, caller, data_class, row)
        changes = {name: value for name, value in values.items() if name not in _SERVER_COLUMNS}
        changes.setdefault("MUSR", caller.id)
        changes["MDAT"] = changes.get("MDAT") or now_days()
        try:
            caller.storage.update(data_class.table, changes, {"ID": record_id})
        except StorageError as error:
            raise fail(context, f"The record was not changed: {error}") from error
        if context.params.find("unlock") is not None and _flag(context, "unlock"):
            release_own_lock(caller, data_class, record_id)
        row.update(changes)
        write_log_row(context, caller, data_class, record_id, "edit")
    return caller, data_class, row


@handles("/record/delete")
def record_delete(context: RequestContext) -> Reply:
    caller = Caller(context)
    data_class = class_of(context)
    record_id = _mandatory(context, "ID")
    with caller.storage.locked():
        row = find_record(context, data_class, record_id)
        caller.require(data_class, record_id, DELETE)
        require_unlocked(context, caller, data_class, record_id)
        refuse_foreign_check_out(context, caller, data_class, row)
        remove_record(caller.storage, data_class, record_id)
        write_log_row(context, caller, data_class, record_id, "delete")
    return success()


@handles("/record/replace")
def record_replace(context: RequestContext) -> Reply:
    """The record ID gives way to NEW_ID: both must exist; ID goes."""
    caller = Caller(context)
    data_class = class_of(context)
    record_id = _mandatory(context, "ID")
    new_record_id = _mandatory(context, "NEW_ID")
    with caller.storage.locked():
        row = find_record(context, data_class, record_id)
        find_record(context, data_class, new_record_id)
        if record_id == new_record_id:
            raise fail(context, "A record cannot replace itself")
        caller.require(data_class, record_id, DELETE)
        require_unlocked(context, caller, data_class, record_id)
        refuse_foreign_check_out(context, caller, data_class, row)
        remove_record(caller.storage, data_class, record_id)
    return success()


@handles("/record/markread")
def record_mark_read(context: RequestContext) -> Reply:
    caller = Caller(context)
    data_class = class_of(context)
    record_id = _mandatory(context, "ID")
    if not data_class.monitors_access:
        raise fail(context, f"The class {data_class.name} does not monitor user access")
    row = find_record(context, data_class, record_id)
    if not caller.sees(data_class, row.get("__ACL") or ""):
        raise fail(context, f"There is no record {record_id} in {data_class.name}")
    when = now_days()
    if context.params.find("ACSDAT") is not None:
        value = json_to_variant(context.params.find("ACSDAT").raw).value
        when = value if isinstance(value, float) else (iso_to_days(str(value)) or when)
    with caller.storage.locked():
        key = {"ID": record_id, "ACSUSR": caller.id}
        if not caller.storage.update(data_class.access_table, {"ACSDAT": when, "ACSSTAT": 1},
                                     key):
            caller.storage.insert(data_class.access_table, {**key, "ACSDAT": when, "ACSSTAT": 1})
    return success()


@handles("/record/finalize")
def record_finalize(context: RequestContext) -> Reply:
    """A finalized record has STATUS bit 8; its other bits (bit 1: checked out) stay."""
    caller = Caller(context)
    data_class = class_of(context)
    record_id = _mandatory(context, "ID")
    with caller.storage.locked():
        row = find_record(context, data_class, record_id)
        caller.require(data_class, record_id, FINALIZE)
        require_unlocked(context, caller, data_class, record_id)
        mark_finalized(caller.storage, data_class, row)
    return success()


def mark_finalized(storage, data_class: DataClass, row: dict) -> None:
    """Sets STATUS bit 8 of the record's row, keeping the other bits."""
    if "STATUS" in row:
        storage.update(data_class.table, {"STATUS": int(row["STATUS"] or 0) | 8},
                       {"ID": row["ID"]})


# --- locks ------------------------------------------------------------------------------

def _lock_entries(context: RequestContext,
                  any_class: bool = False) -> list[tuple[DataClass | None, str]]:
    """The listed records; with any_class an entry may name an ID alone (None for its class)."""
    param = context.params.find("locks")
    if param is None:
        raise fail(context, "Mandatory parameter locks is missing")
    items = param.raw if param.present and param.raw is not None else []  # empty: no value
    if isinstance(items, str):
        try:
            items = json.loads(items) if items.strip() else []
        except ValueError as error:
            raise fail(context, "locks is not a lock list") from error
    if not isinstance(items, list):
        raise fail(context, "locks is not a lock list")
    entries = []
    for item in items:
        members = {key.lower(): value for key, value in item.items()} \
            if isinstance(item, dict) else {}
        data_class = catalogue_of(context.server.storage).get(str(members.get("cls", "")))
        record_id = members.get("id", "")
        if not isinstance(record_id, str) or not record_id or \
                (data_class is None and not (any_class and not members.get("cls"))):
            raise fail(context, f"The lock entry {item!r} names no record of a data class")
        entries.append((data_class, record_id))
    return entries


def _holding_class(context: RequestContext, data_class: DataClass, record_id: str) -> DataClass:
    """The class that holds the record: the named one, else a class it depends on or that
    depends on it (a lock of a master or detail names the class of the record it was asked
    for). Without such a record it is an error."""
    storage = context.server.storage
    if select_rows(storage, data_class, 't."ID" = ?', [record_id]):
        return data_class
    related = []
    if "dependencies" in storage.tables:
        for row in storage.select("dependencies", {"CLASS_NAME": data_class.name}):
            related.append(row["REF_CLASS_NAME"])
        for row in storage.select("dependencies", {"REF_CLASS_NAME": data_class.name}):
            related.append(row["CLASS_NAME"])
    catalogue = catalogue_of(storage)
    for name in related:
        other = catalogue.get(name)
        if other is not None and select_rows(storage, other, 't."ID" = ?', [record_id]):
            return other
    raise fail(context, f"There is no record {record_id} in {data_class.name}")


def _lock_json(row: dict, status: str) -> dict:
    return {"cls": row["CLS"], "id": row["ID"], "user": row["USER"], "comp": row["COMP"],
            "ipAddress": row["IP_ADDRESS"], "lockDate": days_to_iso(row["LOCK_DATE"]),
            "status": status}


def _refused_document(caller: Caller, data_class: DataClass, record_id: str) -> dict | None:
    """A finalized record, or a document checked out by another user, refuses a lock; the
    entry names the holder of the check-out by NAME."""
    rows = select_rows(caller.storage, data_class, 't."ID" = ?', [record_id])
    if not rows:
        return None
    row = rows[0]
    status = int(row.get("STATUS") or 0)
    entry = {"CLS": data_class.name, "ID": record_id, "USER": "", "COMP": "",
             "IP_ADDRESS": "", "LOCK_DATE": now_days()}
    if status & 8:
        return _lock_json(entry, "finalized")
    holder_id = row.get("WVERC") or ""
    if status & 1 and holder_id and holder_id != caller.id:
        holder = caller.storage.grantee_by_id(holder_id)
        entry["USER"] = holder["NAME"] if holder else holder_id
        return _lock_json(entry, "checked-out")
    return None


@handles("/record/lock")
def records_lock(context: RequestContext) -> Reply:
    caller = Caller(context)
    entries = _lock_entries(context)
    with caller.storage.locked():
        entries = [(_holding_class(context, data_class, record_id), record_id)
                   for data_class, record_id in entries]
        held = []
        for data_class, record_id in entries:
            refused = _refused_document(caller, data_class, record_id)
            if refused is not None:
                held.append(refused)
                continue
            for row in caller.storage.select("record_locks",
                                             {"CLS": data_class.name, "ID": record_id}):
                if row["SESSION"] != caller.session.id:
                    held.append(_lock_json(row, "locked"))
        if held:
            return success(("locked", False), ("locks", compact(held)))
        mine = []
        for data_class, record_id in entries:
            row = {"CLS": data_class.name, "ID": record_id, "USER": caller.user["NAME"],
                   "COMP": caller.session.computer or "",
                   "IP_ADDRESS": caller.session.ip_address or "", "LOCK_DATE": now_days(),
                   "STATUS": "", "SESSION": caller.session.id}
            caller.storage.delete("record_locks", {"CLS": data_class.name, "ID": record_id})
            caller.storage.insert("record_locks", row)
            mine.append(_lock_json(row, ""))
    return success(("locked", True), ("locks", compact(mine)))


@handles("/record/unlock")
def records_unlock(context: RequestContext) -> Reply:
    """Ends the caller's own locks; "force" (administrators only) ends other sessions' too."""
    caller = Caller(context)
    force = context.params.find("force") is not None and _flag(context, "force")
    if force and not caller.admin:
        raise fail(context, "Only an administrator may end another session's lock")
    # A forced unlock may name a record by its ID alone: its locks in every class end.
    entries = _lock_entries(context, any_class=force)
    held = []
    with caller.storage.locked():
        for data_class, record_id in entries:
            if data_class is not None and not select_rows(caller.storage, data_class,
                                                          't."ID" = ?', [record_id]):
                try:
                    data_class = _holding_class(context, data_class, record_id)
                except ServerError:
                    pass  # no such record: nothing of it is locked under that class
            where = {"ID": record_id} if data_class is None else \
                {"CLS": data_class.name, "ID": record_id}
            for row in caller.storage.select("record_locks", where):
                if row["SESSION"] == caller.session.id or force:
                    caller.storage.delete("record_locks", {"CLS": row["CLS"], "ID": row["ID"]})
                else:
                    held.append(_lock_json(row, "locked"))
    return success(("unlocked", not held), ("locks", compact(held)))


# --- SQL and applications ---------------------------------------------------------------

@handles("/record/query/runsql")
def run_sql(context: RequestContext) -> Reply:
    return _listed_sql(context, sql_catalogue.SQL,
                       "The stand-in runs no SQL that its seed does not list")


@handles("/record/query/runproc")
def run_procedure(context: RequestContext) -> Reply:
    return _listed_sql(context, sql_catalogue.PROCEDURE,
                       "The stand-in runs no SQL procedure that its seed does not list")


GRANTEE_CLASS = "SYS$GRANTEE"  # its class row's access list grants "sql"


def _listed_sql(context: RequestContext, kind: str, unlisted: str) -> Reply:
    """The answer the seed lists for the statement and parameters; nothing a client sends runs
    as SQL."""
    caller = Caller(context)
    if not caller.admin:
        grantees = catalogue_of(caller.storage).get(GRANTEE_CLASS)
        acl = caller.storage.acl(SYSTEM_CLASS, grantees.id) if grantees is not None else ""
        if not caller.holds(acl, "sql"):
            raise fail(context, f"{caller.user['NAME']} may not execute SQL")
    param = context.params.find("params")
    try:
        sent = sql_catalogue.sent_params(param.raw if param is not None and param.present
                                         else None)
    except ValueError as error:
        raise fail(context, str(error)) from error
    entry = sql_catalogue.find(caller.storage.sql_catalogue, kind, context.params.text("sql"),
                               sent)
    if entry is None:
        raise fail(context, unlisted)
    reply = success()
    if entry.result is not None:
        reply.tables = [entry.result]
    return reply


@handles("/app")
def app_run(context: RequestContext) -> Reply:
    """Runs nothing: answers texts that name the application and its arguments."""
    caller = Caller(context)
    app_class = catalogue_of(caller.storage).get(APP_CLASS)
    if app_class is None:
        raise fail(context, f"There is no data class named '{APP_CLASS}'")
    app_id, app_name = context.params.text("ID"), context.params.text("NAME")
    if app_id:
        rows = select_rows(caller.storage, app_class, 't."ID" = ?', [app_id])
    else:
        rows = select_rows(caller.storage, app_class, 't."NAME" = ?', [app_name]) \
            if app_class.column("NAME") else []
    if not rows:
        raise fail(context, f"There is no application {app_id or app_name}")
    row = rows[0]
    caller.require(app_class, row["ID"], EXECUTE)
    name = row.get("NAME") or row["ID"]
    args = context.params.text("args")
    results = []
    if context.params.find("result") is not None and _flag(context, "result"):
        results.append(("result", f"{name} ran with the arguments: {args}"))
    if context.params.find("meta") is not None and _flag(context, "meta"):
        results.append(("meta", compact({"app": name, "id": row["ID"], "args": args})))
    return success(*results)


@handles("/resetapprunner")
def reset_app_runners(context: RequestContext) -> Reply:
    if not Caller(context).admin:
        raise fail(context, "Only an administrator may use /resetapprunner")
    return success()
