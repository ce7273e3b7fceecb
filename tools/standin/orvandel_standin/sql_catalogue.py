"""The SQL a seed lets clients run: "sql.json".

The stand-in never runs SQL that a client sends. "/record/query/runsql" and
"/record/query/runproc" answer only from this list, for an administrator or a holder of the right
"sql": an entry matches the exact statement (or procedure name) and the exact parameters sent,
and gives its typed result table or none. Anything not listed is refused.

An entry:
    {"sql": "select ..."}  or  {"procedure": "name"},
    "params": [{"name": "A", "value": 1}, ...]   (optional: none; names without regard to case,
                                                  in order),
    "result": null  or  {"columns": [{"name": "ID", "type": "text"}, ...], "rows": [[...], ...]}
Column types: "text", "integer", "largeint", "float", "boolean", "date" (ISO text); null cells
stay empty.
"""

from __future__ import annotations

import json
from dataclasses import dataclass, field

from .json_values import json_to_variant
from .tdata import TData
from .variants import (UNASSIGNED, Variant, boolean, date, double, from_python, int32, int64,
                       iso_to_days, ustr, variant_to_text)

SQL = "sql"
PROCEDURE = "procedure"

_COLUMN_TYPES = {
    "text": lambda value: ustr(str(value)),
    "integer": lambda value: int32(int(value)),
    "largeint": lambda value: int64(int(value)),
    "float": lambda value: double(float(value)),
    "boolean": lambda value: boolean(bool(value)),
    "date": lambda value: date(_days(value)),
}


def _days(text) -> float:
    days = iso_to_days(str(text))
    if days is None:
        raise ValueError(f"{text!r} is no ISO date")
    return days


@dataclass
class SQLEntry:
    kind: str
    text: str
    params: list[tuple[str, str]] = field(default_factory=list)  # lower-case name, value text
    result: TData | None = None


def load(entries) -> list[SQLEntry]:
    """The entries of a seed's sql.json; ValueError names the entry that is wrong."""
    if not isinstance(entries, list):
        raise ValueError("expected a JSON array")
    return [_entry(index, entry) for index, entry in enumerate(entries)]


def _entry(index: int, entry) -> SQLEntry:
    where = f"entry {index}"
    if not isinstance(entry, dict) or set(entry) - {SQL, PROCEDURE, "params", "result"}:
        raise ValueError(f"{where}: expected sql or procedure, params and result")
    kinds = [kind for kind in (SQL, PROCEDURE) if kind in entry]
    if len(kinds) != 1 or not isinstance(entry[kinds[0]], str) or not entry[kinds[0]]:
        raise ValueError(f"{where}: needs one non-empty sql or procedure text")
    params = []
    for param in entry.get("params") or []:
        if not isinstance(param, dict) or set(param) != {"name", "value"} or \
                not isinstance(param["name"], str):
            raise ValueError(f'{where}: a parameter must be {{"name", "value"}}')
        params.append((param["name"].lower(), variant_to_text(from_python(param["value"]))))
    try:
        result = _table(entry.get("result"))
    except (TypeError, ValueError) as error:
        raise ValueError(f"{where}: {error}") from error
    return SQLEntry(kinds[0], entry[kinds[0]], params, result)


def _table(result) -> TData | None:
    if result is None:
        return None
    if not isinstance(result, dict) or set(result) != {"columns", "rows"}:
        raise ValueError('a result must be {"columns", "rows"}')
    columns = result["columns"]
    if not isinstance(columns, list) or not columns or not all(
            isinstance(column, dict) and column.get("type") in _COLUMN_TYPES and
            isinstance(column.get("name"), str) for column in columns):
        raise ValueError("every column needs a name and one of the types " +
                         ", ".join(_COLUMN_TYPES))
    table = TData([column["name"] for column in columns], [])
    for row in result["rows"]:
        if not isinstance(row, list) or len(row) != len(columns):
            raise ValueError(f"a row must hold {len(columns)} values")
        table.records.append([UNASSIGNED if value is None else
                              _COLUMN_TYPES[column["type"]](value)
                              for column, value in zip(columns, row)])
    return table


def sent_params(raw) -> list[tuple[str, str]]:
    """The (lower-case name, value text) pairs of a received "params" list."""
    items = raw
    if isinstance(items, str):
        items = json.loads(items) if items.strip() else []
    if items is None:
        return []
    if not isinstance(items, list):
        raise ValueError("params is not a parameter list")
    pairs = []
    for item in items:
        if not isinstance(item, dict):
            raise ValueError("params holds an entry that is no parameter")
        members = {str(name).lower(): value for name, value in item.items()}
        name = members.get("name", "")
        value: Variant = json_to_variant(members.get("value"))
        pairs.append((str(name).lower(), variant_to_text(value)))
    return pairs


def find(catalogue: list[SQLEntry], kind: str, text: str,
         params: list[tuple[str, str]]) -> SQLEntry | None:
    for entry in catalogue:
        if entry.kind == kind and entry.text == text and entry.params == params:
            return entry
    return None
