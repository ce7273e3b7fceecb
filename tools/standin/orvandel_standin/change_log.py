"""Change logs: a record add, edit or delete that carries "changedFields" writes one row to the
log class of the record's class: the class its stored definition names ("logClass") when that
class exists, else "LOG$DEFAULT".

The row: ID = the entry's logID, MID = its masterLogID, USR = the caller's NAME, DAT = now (UTC),
LABEL = its logLabel, ACTION "add", "edit" or "delete", RCLS and RID = the changed record, and
RATTRS = the attributes alone, as the bare JSON array of {"name", "value", "oldValue"}. Without a
log class nothing is written; the entry is the server's own, so it needs no right of the caller.
"""

from __future__ import annotations

import json

from .class_metadata import stored_metadata
from .classes import catalogue_of, insert_record
from .errors import ServerError
from .install_data import InstallDataError, read_layout_bytes
from .storage import new_id
from .variants import now_days

DEFAULT_LOG_CLASS = "LOG$DEFAULT"


def _entry(context) -> dict | None:
    """The received change-log entry as a dict, or None when the request carries none."""
    param = context.params.find("changedFields")
    if param is None or not param.present or param.raw is None:
        return None
    raw = param.raw
    if isinstance(raw, str):
        if not raw.strip():
            return None
        try:
            raw = json.loads(raw)
        except ValueError as error:
            raise ServerError("changedFields is not a change-log entry",
                              method=context.request.path) from error
    if isinstance(raw, list):
        raw = {"items": raw}
    if not isinstance(raw, dict):
        raise ServerError("changedFields is not a change-log entry", method=context.request.path)
    return {str(name).lower(): value for name, value in raw.items()}


def _text(value) -> str:
    return value if isinstance(value, str) else ""


def log_class_of(storage, data_class):
    """The class the changes of data_class are logged into, or None when there is none."""
    catalogue = catalogue_of(storage)
    named = ""
    metadata = stored_metadata(storage, data_class.id)
    if metadata and metadata["DEFINITION"]:
        try:
            named = read_layout_bytes(metadata["DEFINITION"].encode("utf-8"),
                                      f"the definition of {data_class.name}").log_class
        except InstallDataError:
            named = ""  # a definition that does not parse names no log class
    return (catalogue.get(named) if named else None) or catalogue.get(DEFAULT_LOG_CLASS)


def write_log_row(context, caller, data_class, record_id: str, action: str) -> None:
    """Writes the entry of this request, when it carries one and a log class exists."""
    entry = _entry(context)
    if entry is None:
        return
    log_class = log_class_of(caller.storage, data_class)
    if log_class is None:
        return
    items = entry.get("items")
    if not isinstance(items, list):
        items = []
    values = {
        "ID": (_text(entry.get("logid")) or new_id()).upper(),
        "MID": _text(entry.get("masterlogid")),
        "USR": caller.user["NAME"],
        "DAT": now_days(),
        "LABEL": _text(entry.get("loglabel")),
        "ACTION": action,
        "RCLS": data_class.name,
        "RID": record_id,
        "RATTRS": json.dumps(items, ensure_ascii=False, separators=(",", ":")),
    }
    values = {name: value for name, value in values.items() if log_class.column(name) is not None}
    insert_record(caller.storage, log_class, values, caller.id)
