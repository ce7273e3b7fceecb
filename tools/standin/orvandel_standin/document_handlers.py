"""Documents: records of classes with files, their versions and the file store.

Files are kept per document version and keyed by their archive ID (ARCHID). FHASH is the
upper-case SHA-256 of the bytes in a class with HasFileIntegrity, else 64 "0"; a manifest item
whose "hash" is given and differs from the bytes received is refused. The record's VER (the
current version), WVER (the working version while checked out), MAJOR, MINOR and STATUS (bit
1 while checked out) follow the check-out, check-in, undo, finalize and pack requests. Only the
user holding a check-out checks in (also through an edit with CHECKIN) or undoes it; an
administrator may undo anyone's. While one user holds it, another user's edit or delete of the
document (of any version, also through "/record/...") is refused, naming the holder. A finalized
document is not checked out.

A manifest ("files") is the client's JSON array of items (fileID, fileName, size, archiveID,
hash, action, flags, largeDataIndex, ...); "insert" and "update" items carry their bytes in the
request's attachment at largeDataIndex, "delete" items remove the file from the version. A
version keeps one file per file ID: an "insert" of an ID it holds is refused. The reply's
"files" is the manifest as stored: file ids, archive ids, sizes and hashes.
"""

from __future__ import annotations

import json
import os

from .classes import DataClass, file_hash, store_file
from .handlers import RequestContext, Reply, handles, success
from .request_helpers import _flag, _mandatory, class_of, fail
from .json_values import compact
from .record_handlers import (CHANGE, DELETE, FINALIZE, Caller, add_record, check_out_holder,
                              check_storage, class_of, edit_record, fail, find_record,
                              mark_finalized, received_values, record_table,
                              refuse_foreign_check_out, remove_record, require_unlocked)
from .storage import new_id
from .tdata import TData
from .variants import NULL, boolean, date, int32, iso_to_days, now_days, ustr

_FILE_FLAGS = ("ffFolder", "ffCompressed", "ffEncrypted", "ffSigned", "ffNonRetrievable")
# The columns of a file list, named as the client's file fields ("files.fields").
FILE_FIELDS = ("ID", "ARCHID", "VER", "NAME", "FSIZE", "FHASH", "FLAG", "BUILD", "LWT",
               "LINKC", "LINKD", "SHASH", "SDAT")
# The columns of a version list; a version row carries its document's ID (the layout of the
# seed's "SYS$VERSION" class).
VERSION_FIELDS = ("ID", "VER", "MAJOR", "MINOR", "CMNT", "VERC", "VERD", "FINAL")


def document_class_of(context: RequestContext) -> DataClass:
    data_class = class_of(context)
    if not data_class.is_document:
        raise fail(context, f"The class {data_class.name} keeps no files")
    return data_class


def _flags_of(value) -> int:
    if isinstance(value, int) and not isinstance(value, bool):
        return value & 0xFF
    bits = 0
    for name in str(value or "").strip("[] ").split(","):
        name = name.strip()
        if name in _FILE_FLAGS:
            bits |= 1 << _FILE_FLAGS.index(name)
        elif name.isdigit():
            bits |= 1 << int(name)
    return bits & 0xFF


def _days(value) -> float:
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(value)
    return iso_to_days(value) or 0.0 if isinstance(value, str) else 0.0


def _manifest_items(context: RequestContext) -> list[dict]:
    param = context.params.find("files")
    items = param.raw if param is not None and param.present and param.raw is not None else []
    if isinstance(items, str):
        try:
            items = json.loads(items) if items.strip() else []
        except ValueError as error:
            raise fail(context, "files is not a file manifest") from error
    if items == {}:
        items = []  # the client writes a manifest without items as an empty object
    if not isinstance(items, list) or not all(isinstance(item, dict) for item in items):
        raise fail(context, "files is not a file manifest")
    return items


def refuse_repeated_inserts(context: RequestContext, data_class: DataClass, record_id: str,
                            version: str | None) -> None:
    """A version keeps one file per file ID: an "insert" of an ID the version holds at that point
    of the manifest (held before the request and not deleted by an item before it, or stored by
    an item before it) is refused before anything of the request is stored. Without a version
    (a new document) the version holds nothing before the request."""
    held: set[str] = set()
    if version is not None:
        held = {str(row["FILE_ID"]) for row in context.server.storage.select(
            "files", {"CLS": data_class.name, "RECORD_ID": record_id, "VER": version})}
    for item in _manifest_items(context):
        action = item.get("action", "")
        file_id = str(item.get("fileID") or "")
        if not file_id:
            continue
        if action == "delete":
            held.discard(file_id)
        elif action == "insert" and file_id in held:
            raise fail(context, f"The file {item.get('fileName', '')!r} cannot be inserted: the "
                                f"version holds a file with the ID {file_id} already")
        elif action in ("insert", "update"):
            held.add(file_id)


def _changes_files(context: RequestContext) -> bool:
    return any(item.get("action", "") in ("insert", "update", "delete")
               for item in _manifest_items(context))


def refuse_files_outside_check_out(context: RequestContext, row: dict, version: str) -> None:
    """Files change only in the working version of a check-out the caller holds: a checked-in
    version stays as it was checked in. An edit that adds, changes, renames or deletes files of
    any other version (the document was checked in or its check-out undone since the client
    read it) is refused before anything is written; an edit of fields alone is not. Another
    user's check-out was refused before."""
    if not _changes_files(context):
        return
    if not row.get("WVER"):
        raise fail(context, f"The files of the document {row['ID']} cannot be changed: it is "
                            "not checked out (it was checked in or its check-out undone since "
                            f"the version {version} was read), and a checked-in version keeps "
                            "its files")
    if version != row["WVER"]:
        raise fail(context, f"The files of the document {row['ID']} cannot be changed in the "
                            f"version {version}: files change only in the working version of "
                            "the user's check-out")


def apply_manifest(context: RequestContext, data_class: DataClass, record_id: str,
                   version: str) -> list[dict]:
    """Stores the files of the request's manifest in the version; the manifest as stored."""
    items = _manifest_items(context)
    storage = context.server.storage
    attachments = context.request.attachments
    stored = []
    for item in items:
        action = item.get("action", "")
        file_id = item.get("fileID") or ""
        if action in ("insert", "update") and item.get("largeDataIndex", -1) == -1:
            stored.append(_store_fields_only(storage, data_class, record_id, version, item))
        elif action in ("insert", "update"):
            index = item.get("largeDataIndex", -1)
            if not isinstance(index, int) or not 0 <= index < len(attachments):
                raise fail(context, f"The file {item.get('fileName', '')!r} names no attachment")
            data = attachments[index].read()
            expected = item.get("hash") or ""
            if expected and data_class.has_file_integrity and \
                    expected.upper() != file_hash(data, True):
                raise fail(context, f"The hash of the file {item.get('fileName', '')!r} does "
                                    "not match its content")
            if action == "update" and file_id:
                storage.delete("files", {"CLS": data_class.name, "RECORD_ID": record_id,
                                         "VER": version, "FILE_ID": file_id})
            entry = store_file(storage, data_class, record_id, version,
                               str(item.get("fileName") or ""), data, file_id,
                               _flags_of(item.get("flags")), int(item.get("build") or 0),
                               _days(item.get("lastWriteTime")), str(item.get("linkClass") or ""),
                               str(item.get("linkID") or ""), str(item.get("signedHash") or ""),
                               _days(item.get("signTime")))
            stored.append({**{key: value for key, value in item.items()
                              if key not in ("largeDataIndex",)},
                           "fileID": entry["FILE_ID"], "archiveID": entry["ARCHID"],
                           "size": entry["FSIZE"], "hash": entry["FHASH"]})
        elif action == "delete":
            if file_id:
                storage.delete("files", {"CLS": data_class.name, "RECORD_ID": record_id,
                                         "VER": version, "FILE_ID": file_id})
            stored.append({key: value for key, value in item.items()
                           if key != "largeDataIndex"})
        else:
            stored.append({key: value for key, value in item.items()
                           if key != "largeDataIndex"})
    return stored


def _archived(storage, data_class: DataClass, record_id: str, archive_id: str) -> dict | None:
    """The stored bytes of an archive ID of the document (of any of its versions)."""
    if not archive_id:
        return None
    rows = storage.select("files", {"CLS": data_class.name, "RECORD_ID": record_id,
                                    "ARCHID": archive_id})
    return rows[0] if rows else None


def _store_fields_only(storage, data_class: DataClass, record_id: str, version: str,
                       item: dict) -> dict:
    """An item without content (a folder, a link, a rename, a file never uploaded, a file put
    back to an earlier version): its fields change, stored bytes stay; an item naming an
    archive ID of the document that differs from the stored one takes that archive's bytes
    (a revert); a new one is kept with the bytes of its archive ID, else without bytes."""
    file_id = str(item.get("fileID") or "")
    where = {"CLS": data_class.name, "RECORD_ID": record_id, "VER": version, "FILE_ID": file_id}
    fields = {"FNAME": str(item.get("fileName") or ""), "FLAG": _flags_of(item.get("flags")),
              "BUILD": int(item.get("build") or 0), "LWT": _days(item.get("lastWriteTime")),
              "LINK_CLASS": str(item.get("linkClass") or ""),
              "LINK_ID": str(item.get("linkID") or ""),
              "SHASH": str(item.get("signedHash") or ""), "SDAT": _days(item.get("signTime"))}
    archived = _archived(storage, data_class, record_id, str(item.get("archiveID") or ""))
    if archived is not None:
        fields.update({"ARCHID": archived["ARCHID"], "FSIZE": archived["FSIZE"],
                       "FHASH": archived["FHASH"], "CONTENT": archived["CONTENT"]})
    if not (file_id and storage.update("files", fields, where)):
        storage.insert("files", {"ARCHID": str(item.get("archiveID") or ""),
                                 "FSIZE": int(item.get("size") or 0),
                                 "FHASH": str(item.get("hash") or ""), "CONTENT": b"",
                                 **where, **fields, "FILE_ID": file_id or new_id()})
    entry = storage.select("files", where)[0] if file_id else None
    reply = {key: value for key, value in item.items() if key != "largeDataIndex"}
    if entry is not None:
        reply["archiveID"] = entry["ARCHID"]
    return reply


def _manifest_reply(context: RequestContext, stored: list[dict]) -> Reply:
    if context.params.find("files") is None:
        return success()
    return success(("files", compact(stored)))


# --- adding, editing, deleting ----------------------------------------------------------

@handles("/document/add")
def document_add(context: RequestContext) -> Reply:
    document_class_of(context)
    storage = context.server.storage
    with storage.locked():
        refuse_repeated_inserts(context, document_class_of(context), "", None)
        _, data_class, row = add_record(context)
        stored = apply_manifest(context, data_class, row["ID"], row["VER"])
    return _manifest_reply(context, stored)


@handles("/document/edit")
def document_edit(context: RequestContext) -> Reply:
    data_class = document_class_of(context)
    storage = context.server.storage
    with storage.locked():
        check_in = context.params.find("CHECKIN") is not None and _flag(context, "CHECKIN")
        caller, _, before = _changeable(context)
        # Checked out by another user, the document's versions are that user's to change.
        refuse_foreign_check_out(context, caller, data_class, before)
        refuse_repeated_inserts(context, data_class, before["ID"],
                                context.params.text("VER") or before.get("WVER") or before["VER"])
        if check_in:
            if not before.get("WVER"):
                raise fail(context, f"The document {before['ID']} is not checked out")
            _holder(context, caller, before)
        # Refused before anything is written: an edit of a version the document no longer
        # holds stores none of its fields either. An edit of files is told why its files
        # cannot change first (a working version dropped by an undo is such a version).
        version = context.params.text("VER") or before.get("WVER") or before["VER"]
        refuse_files_outside_check_out(context, before, version)
        if version not in (before["VER"], before.get("WVER")):
            raise fail(context, f"The version {version} is not the current or working version")
        caller, data_class, row = edit_record(context, received_values(context, data_class))
        if check_in:
            row = {**row, "VER": before["VER"], "WVER": before["WVER"]}
        stored = apply_manifest(context, data_class, row["ID"], version)
        if check_in:
            # The edit carries the check-in: the working version becomes the current one.
            now = find_record(context, data_class, row["ID"])
            _check_in(context, caller, data_class, now, before["WVER"], "",
                      int(now.get("MAJOR") or 0), int(now.get("MINOR") or 0))
    return _manifest_reply(context, stored)


@handles("/document/delete")
def document_delete(context: RequestContext) -> Reply:
    caller = Caller(context)
    data_class = document_class_of(context)
    record_id = _mandatory(context, "ID")
    with caller.storage.locked():
        row = find_record(context, data_class, record_id)
        caller.require(data_class, record_id, DELETE)
        require_unlocked(context, caller, data_class, record_id)
        refuse_foreign_check_out(context, caller, data_class, row)
        remove_record(caller.storage, data_class, record_id)
    return success()


# --- versions ---------------------------------------------------------------------------

def _changeable(context: RequestContext, code: str = CHANGE):
    caller = Caller(context)
    data_class = document_class_of(context)
    record_id = _mandatory(context, "ID")
    row = find_record(context, data_class, record_id)
    caller.require(data_class, record_id, code)
    require_unlocked(context, caller, data_class, record_id)
    return caller, data_class, row


def _files_of(storage, data_class: DataClass, record_id: str, version: str) -> list[dict]:
    return storage.select("files", {"CLS": data_class.name, "RECORD_ID": record_id,
                                    "VER": version}, ("FNAME",))


def files_table(rows: list[dict]) -> TData:
    records = [[ustr(row["FILE_ID"]), ustr(row["ARCHID"]), ustr(row["VER"]), ustr(row["FNAME"]),
                int32(row["FSIZE"]), ustr(row["FHASH"]), int32(row["FLAG"]),
                int32(row["BUILD"]), date(row["LWT"]), ustr(row["LINK_CLASS"]),
                ustr(row["LINK_ID"]), ustr(row["SHASH"]), date(row["SDAT"])] for row in rows]
    return TData(list(FILE_FIELDS), records, "MAIN")


def _status(row: dict) -> int:
    return int(row.get("STATUS") or 0)


@handles("/document/checkout")
def document_check_out(context: RequestContext) -> Reply:
    """A working version: WVER, its creator and date, STATUS bit 1, and a copy of the version's
    files. The reply is the document's row as it now stands."""
    storage = context.server.storage
    with storage.locked():
        caller, data_class, row = _changeable(context)
        if _status(row) & 8:
            raise fail(context, f"The document {row['ID']} is finalized")
        if row.get("WVER"):
            raise fail(context, f"The document {row['ID']} is checked out already by "
                                f"{check_out_holder(storage, row)}")
        version = context.params.text("VER") or row["VER"]
        if version != row["VER"]:
            raise fail(context, f"The version {version} is not the current version")
        working = context.params.text("WVER") or new_id()
        storage.update(data_class.table, {"WVER": working, "WVERC": caller.id,
                                          "WVERD": now_days(), "STATUS": _status(row) | 1},
                       {"ID": row["ID"]})
        for entry in _files_of(storage, data_class, row["ID"], version):
            store_file(storage, data_class, row["ID"], working, entry["FNAME"],
                       bytes(entry["CONTENT"]), entry["FILE_ID"], entry["FLAG"],
                       entry["BUILD"], entry["LWT"], entry["LINK_CLASS"], entry["LINK_ID"],
                       entry["SHASH"], entry["SDAT"])
        reply = success(("WVER", working))
        reply.tables = [record_table(data_class, [find_record(context, data_class, row["ID"])])]
    return reply


def _holder(context: RequestContext, caller: Caller, row: dict, undo: bool = False) -> None:
    """Only the user holding the check-out checks in or undoes it (an administrator may undo
    anyone's)."""
    if not (undo and caller.admin):
        refuse_foreign_check_out(context, caller, document_class_of(context), row)


def _check_in(context: RequestContext, caller: Caller, data_class: DataClass, row: dict,
              working: str, comment: str, major: int, minor: int) -> None:
    now = now_days()
    context.server.storage.update(
        data_class.table, {"VER": working, "VERC": caller.id, "VERD": now, "WVER": "",
                           "WVERC": "", "WVERD": None, "MAJOR": major, "MINOR": minor,
                           "STATUS": _status(row) & ~1}, {"ID": row["ID"]})
    context.server.storage.insert("versions", {"CLS": data_class.name, "RECORD_ID": row["ID"],
                                               "VER": working, "MAJOR": major, "MINOR": minor,
                                               "CMNT": comment, "VERC": caller.id, "VERD": now})


def _working(context: RequestContext, row: dict) -> str:
    working = context.params.text("WVER")
    if not row.get("WVER") or working != row["WVER"]:
        raise fail(context, f"The document {row['ID']} has no working version {working}")
    return working


@handles("/document/checkin")
def document_check_in(context: RequestContext) -> Reply:
    """The working version becomes the current version with its numbers and comment."""
    storage = context.server.storage
    with storage.locked():
        caller, data_class, row = _changeable(context)
        working = _working(context, row)
        _holder(context, caller, row)
        _check_in(context, caller, data_class, row, working, context.params.text("CMNT"),
                  context.params.integer("MAJOR", 0), context.params.integer("MINOR", 0))
    return success()


@handles("/document/undocheckout")
def document_undo_check_out(context: RequestContext) -> Reply:
    """Drops the working version, named by its ID or (as a user who does not hold the check-out
    names it) by the current version's."""
    storage = context.server.storage
    with storage.locked():
        caller, data_class, row = _changeable(context)
        if row.get("WVER") and context.params.text("WVER") == row["VER"]:
            working = row["WVER"]
        else:
            working = _working(context, row)
        _holder(context, caller, row, undo=True)
        storage.delete("files", {"CLS": data_class.name, "RECORD_ID": row["ID"],
                                 "VER": working})
        storage.update(data_class.table, {"WVER": "", "WVERC": "", "WVERD": None,
                                          "STATUS": _status(row) & ~1}, {"ID": row["ID"]})
    return success()


def _listed_versions(context: RequestContext, data_class: DataClass, row: dict) -> list[str]:
    versions = [line for line in context.params.text("VERS").splitlines() if line]
    known = {entry["VER"] for entry in context.server.storage.select(
        "versions", {"CLS": data_class.name, "RECORD_ID": row["ID"]})}
    for version in versions:
        if version not in known:
            raise fail(context, f"The document {row['ID']} has no version {version}")
    return versions


@handles("/document/finalize")
def document_finalize(context: RequestContext) -> Reply:
    storage = context.server.storage
    with storage.locked():
        _, data_class, row = _changeable(context, FINALIZE)
        for version in _listed_versions(context, data_class, row):
            storage.update("versions", {"FINAL": 1}, {"CLS": data_class.name,
                                                      "RECORD_ID": row["ID"], "VER": version})
        mark_finalized(storage, data_class, row)
    return success()


@handles("/document/pack")
def document_pack(context: RequestContext) -> Reply:
    """Removes the listed versions and their files; the current version stays."""
    storage = context.server.storage
    with storage.locked():
        _, data_class, row = _changeable(context, FINALIZE)
        for version in _listed_versions(context, data_class, row):
            if version == row["VER"]:
                raise fail(context, "The current version cannot be packed")
            key = {"CLS": data_class.name, "RECORD_ID": row["ID"], "VER": version}
            storage.delete("files", key)
            storage.delete("versions", key)
    return success()


@handles("/document/versions")
def document_versions(context: RequestContext) -> Reply:
    caller = Caller(context)
    data_class = document_class_of(context)
    check_storage(context)
    row = find_record(context, data_class, _mandatory(context, "ID"))
    if not caller.sees(data_class, row.get("__ACL") or ""):
        raise fail(context, f"There is no record {row['ID']} in {data_class.name}")
    rows = caller.storage.select("versions", {"CLS": data_class.name, "RECORD_ID": row["ID"]},
                                 ("VERD",))
    records = [[ustr(row["ID"]), ustr(v["VER"]), int32(v["MAJOR"]), int32(v["MINOR"]),
                ustr(v["CMNT"]),
                ustr(v["VERC"]), date(v["VERD"]), boolean(bool(v["FINAL"]))] for v in rows]
    reply = success()
    reply.tables = [TData(list(VERSION_FIELDS), records, "MAIN")]
    return reply


# --- files ------------------------------------------------------------------------------

def _visible_files(context: RequestContext, where: dict) -> list[dict]:
    caller = Caller(context)
    data_class = document_class_of(context)
    check_storage(context, "STORAGE")
    rows = caller.storage.select("files", {"CLS": data_class.name, **where}, ("FNAME",))
    visible = []
    for entry in rows:
        acl = caller.storage.acl(data_class.name, entry["RECORD_ID"])
        if caller.sees(data_class, acl):
            visible.append(entry)
    return visible


@handles("/document/files")
def document_files(context: RequestContext) -> Reply:
    reply = success()
    reply.tables = [files_table(_visible_files(context, {"VER": _mandatory(context, "VER")}))]
    return reply


# What a file's version list adds to the file columns: the version's creator and numbers.
FILE_VERSION_FIELDS = ("VERC", "MAJOR", "MINOR")


@handles("/document/file/versions")
def document_file_versions(context: RequestContext) -> Reply:
    """The stored versions of one file, each with the creator and numbers of its document
    version (null for a working version not yet checked in)."""
    rows = _visible_files(context, {"FILE_ID": _mandatory(context, "ID")})
    table = files_table(rows)
    table.fields.extend(FILE_VERSION_FIELDS)
    storage = context.server.storage
    for row, record in zip(rows, table.records):
        found = storage.select("versions", {"CLS": row["CLS"], "RECORD_ID": row["RECORD_ID"],
                                            "VER": row["VER"]})
        if found:
            record.extend([ustr(found[0]["VERC"]), int32(found[0]["MAJOR"]),
                           int32(found[0]["MINOR"])])
        else:
            record.extend([NULL, NULL, NULL])
    reply = success()
    reply.tables = [table]
    return reply


@handles("/document/file")
def document_file(context: RequestContext) -> Reply:
    files = _visible_files(context, {"ARCHID": _mandatory(context, "ARCHID")})
    if not files:
        raise fail(context, f"There is no file {context.params.text('ARCHID')}")
    entry = files[0]
    results = []
    if context.params.find("GETEXT") is not None and _flag(context, "GETEXT"):
        results.append(("EXT", os.path.splitext(entry["FNAME"])[1]))
    if context.params.find("GETFLAGS") is not None and _flag(context, "GETFLAGS"):
        results.append(("FLAG", entry["FLAG"]))
    reply = success(*results)
    reply.tables = [bytes(entry["CONTENT"])]
    return reply
