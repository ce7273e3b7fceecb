"""Class tables in the client's schema form: "/dataclass/schema/read", "/dataclass/schema/write"
and "/dataclass/schema/ddl" (administrators only), and the findings that "/classstorage/verify"
reports.

SQLite keeps neither the client's data types, sizes and nullability nor names of keys, so the
stand-in keeps a catalogue of each class table (its columns, indices and keys in the client's
form, in the table "schema_catalogue"), written in the same SQLite transaction as every DDL
statement that changes the table, the class-storage requests' included. A table the catalogue
does not know yet (a seeded one) is entered as the class was seeded.

The logical class table is the one the client knows: named after the class, holding "ID" and
the class's own columns. Its SQLite table ("class_" + name) also holds the system columns, the
base classes' columns and a document class's version columns, which a write may not touch.
Versions and files of documents live in the stand-in's shared tables, so the "$V" and "$F"
tables of a document class always count as present.

A write applies "__delete", "__create", "__drop" and "__alter" to the class table only, in one
SQLite transaction (the request's when its frame names one): names checked to be plain
identifiers and objects of this table, data types from the client's list, sizes in range, SQL
built from quoted checked names only. A column both dropped and altered changes in place: the
table is rebuilt with the column's new type and every value converted; a value that does not
convert fails the whole write.
"""

from __future__ import annotations

import copy
import json
import math
import sqlite3
import threading

from . import class_schema
from .class_schema import SchemaError
from .classes import (ACCESS_COLUMNS, DATA_TYPES, DOCUMENT_COLUMNS, SYSTEM_COLUMNS,
                      DataClass, _SQL_TYPES)
from .schema_model import (SchemaConstraint, SchemaField, SchemaFormError, SchemaIndex,
                           SchemaTable, compare_tables, constraint_from_json, constraint_to_json,
                           expected_table, field_from_json, field_to_json, index_from_json,
                           index_to_json, key_column, missing_table, schema_lists, schema_text)
from .storage import IDENTIFIER, StorageError

CATALOGUE = "schema_catalogue"
MAX_SIZE = 65535
MAX_SCALE = 38
CONVERT_FUNCTION = "orv_schema_value"
_PROTECTED_PREFIXES = ("SYS$", "LOG$")
_INTEGER_RANGES = {"dtInteger": 2**31, "dtLargeint": 2**63}
_SIZED_TEXT = ("dtFixString", "dtVarString", "dtPassword", "dtHyperLink")


def install(storage) -> None:
    """Gives the storage's connections the conversion that rebuilding a column uses, and makes
    the table of class definitions now (made first inside a transaction that is rolled back,
    it would be gone while still declared)."""
    storage.register_function(CONVERT_FUNCTION, 5, _convert_in_sql)
    class_schema.ensure_metadata(storage)


def sql_type(data_type: str) -> str:
    return _SQL_TYPES[DATA_TYPES[data_type]]


def _quoted(name: str) -> str:
    if not IDENTIFIER.match(name):
        raise SchemaError(f"{name!r} is not a plain name")
    return f'"{name}"'


# --- the catalogue ---------------------------------------------------------------------------

def load(storage, name: str) -> SchemaTable | None:
    """The catalogued table of that name, or None."""
    rows = storage.execute(f'SELECT KIND, DATA FROM "{CATALOGUE}" WHERE TABLE_NAME = ? '
                           "ORDER BY KIND, POS", [name])
    table = None
    parts: dict[str, list] = {"field": [], "index": [], "constraint": []}
    for row in rows:
        data = json.loads(row["DATA"])
        if row["KIND"] == "table":
            table = SchemaTable(data.get("__table", name))
        else:
            parts[row["KIND"]].append(data)
    if table is None:
        return None
    table.fields = [field_from_json(item) for item in parts["field"]]
    table.indices = [index_from_json(item) for item in parts["index"]]
    table.constraints = [constraint_from_json(item) for item in parts["constraint"]]
    return table


def save(storage, table: SchemaTable) -> None:
    """Replaces the catalogue's entry of the table; inside `storage.atomic()`."""
    forget(storage, table.name)
    rows = [("table", 0, {"__table": table.name})]
    rows += [("field", i, field_to_json(item)) for i, item in enumerate(table.fields)]
    rows += [("index", i, index_to_json(item)) for i, item in enumerate(table.indices)]
    rows += [("constraint", i, constraint_to_json(item))
             for i, item in enumerate(table.constraints)]
    for kind, position, data in rows:
        storage.execute(f'INSERT INTO "{CATALOGUE}" (TABLE_NAME, KIND, POS, DATA) '
                        "VALUES (?, ?, ?, ?)",
                        [table.name, kind, position, json.dumps(data, ensure_ascii=False)])


def forget(storage, name: str) -> None:
    storage.execute(f'DELETE FROM "{CATALOGUE}" WHERE TABLE_NAME = ?', [name])


def _physical_columns(storage, data_class: DataClass) -> list[tuple[str, str]]:
    """(name, declared type) of the SQLite table's columns in order."""
    rows = storage.execute("SELECT name, type FROM pragma_table_info(?) ORDER BY cid",
                           [data_class.table])
    return [(row["name"], row["type"] or "TEXT") for row in rows]


def _index_name(data_class: DataClass, name: str) -> str:
    return f"{data_class.table}${name.upper()}"


def _physical_indices(storage, data_class: DataClass) -> list[SchemaIndex]:
    """The indices made for the class table, under their names without the table's prefix."""
    prefix = data_class.table.upper() + "$"
    indices = []
    for row in storage.execute('SELECT name, "unique", origin FROM pragma_index_list(?)',
                               [data_class.table]):
        if row["origin"] != "c" or not row["name"].upper().startswith(prefix):
            continue
        columns = [item["name"] for item in storage.execute(
            "SELECT name FROM pragma_index_info(?) ORDER BY seqno", [row["name"]])]
        indices.append(SchemaIndex(row["name"][len(prefix):], columns, bool(row["unique"])))
    return indices


def _seeded_table(storage, data_class: DataClass) -> SchemaTable:
    """The class table as the class was seeded: the key, its own columns that the SQLite table
    has, the primary key and the key to the base class, and the indices there are."""
    present = {name.upper() for name, _ in _physical_columns(storage, data_class)}
    stem = data_class.name.replace("SYS$", "").replace("$", "_")
    table = SchemaTable(data_class.name, [key_column()])
    table.fields += [SchemaField(column.name, column.data_type, column.size, column.scale,
                                 column.must)
                     for column in data_class.own_fields
                     if column.name.upper() in present and column.name.upper() != "ID"]
    table.constraints.append(SchemaConstraint(f"PK_{stem}", data_class.name, "ID",
                                              primary=True))
    if data_class.base is not None:
        table.constraints.append(SchemaConstraint(
            f"FK_{stem}", data_class.name, "ID", data_class.base.name, "ID",
            delete_rule="scrDeleteCascade", foreign=True))
    table.indices = _physical_indices(storage, data_class)
    return table


def class_table(storage, data_class: DataClass) -> SchemaTable | None:
    """The class table as the catalogue holds it (entered first when it is not there yet), or
    None when the class has no table."""
    with storage.locked():
        if not class_schema.table_exists(storage, data_class.table):
            return None
        table = load(storage, data_class.name)
        if table is None:
            table = _seeded_table(storage, data_class)
            with storage.atomic():
                save(storage, table)
        return table


def access_table(data_class: DataClass) -> SchemaTable:
    sizes = {"dtFixString": 32}
    return SchemaTable(data_class.root.name + "$A", [
        SchemaField(name, data_type, sizes.get(data_type, 0), 0, name in ("ID", "ACSUSR"))
        for name, data_type in ACCESS_COLUMNS])


def actual_tables(storage, data_class: DataClass) -> list[SchemaTable]:
    """The class table and its side tables that there are."""
    tables = []
    own = class_table(storage, data_class)
    if own is not None:
        tables.append(own)
    if data_class.is_document:
        tables += [SchemaTable(data_class.name + "$V"), SchemaTable(data_class.name + "$F")]
    if data_class.monitors_access and \
            class_schema.table_exists(storage, data_class.access_table):
        tables.append(access_table(data_class))
    return tables


# --- the class-storage requests' part ---------------------------------------------------------

def verify(storage, data_class: DataClass) -> list[dict]:
    """The findings of the class's table against its definition, as the client makes them."""
    table = class_table(storage, data_class)
    if table is None:
        return [missing_table(data_class.name, "mdvMissingTable")]
    findings = compare_tables(expected_table(storage, data_class), table)
    if data_class.monitors_access and \
            not class_schema.table_exists(storage, data_class.access_table):
        findings.append(missing_table(data_class.root.name + "$A", "mdvMissingAccessTable"))
    return findings


def after_class_ddl(storage, data_class: DataClass, renewed: tuple[str, ...] = ()) -> None:
    """Brings the catalogue in line after DDL of the class-storage requests (inside their
    transaction, the catalogue entered before the DDL ran): columns and indices that came are
    entered as the definition has them, the renewed ones again, those that went are removed; a
    new table gets the definition's keys."""
    if not class_schema.table_exists(storage, data_class.table):
        forget(storage, data_class.name)
        return
    present = {name.upper() for name, _ in _physical_columns(storage, data_class)}
    indices = {index.name.upper(): index for index in _physical_indices(storage, data_class)}
    renewed = tuple(name.upper() for name in renewed)
    expected = expected_table(storage, data_class)
    current = load(storage, data_class.name)
    if current is None:
        current = SchemaTable(data_class.name, constraints=list(expected.constraints))
    fields = []
    for item in current.fields:
        if item.name.upper() in present:
            fresh = expected.field(item.name) if item.name.upper() in renewed else None
            fields.append(fresh or item)
    fields += [item for item in expected.fields if item.name.upper() in present and
               not any(f.name.upper() == item.name.upper() for f in fields)]
    kept = []
    for item in current.indices:
        if item.name.upper() in indices:
            fresh = expected.index(item.name) if item.name.upper() in renewed else None
            kept.append(fresh or item)
    for name, index in indices.items():
        if not any(item.name.upper() == name for item in kept):
            kept.append(expected.index(name) or index)
    save(storage, SchemaTable(current.name, fields, kept, current.constraints))


# --- writing ---------------------------------------------------------------------------------

class _Plan:
    """The statements of a write and the class table they leave (None: no table)."""

    def __init__(self, table: SchemaTable | None, columns: list[tuple[str, str]]) -> None:
        self.table = table
        self.columns = columns  # the SQLite table's (name, type) as the statements go
        self.statements: list[str] = []

    def has_column(self, name: str) -> bool:
        return any(column.upper() == name.upper() for column, _ in self.columns)


def _check_table_name(data_class: DataClass, table: SchemaTable) -> None:
    if not table.name or table.name.upper() == data_class.name.upper():
        return
    sides = {data_class.name.upper() + "$V", data_class.name.upper() + "$F",
             data_class.root.name.upper() + "$A"}
    if table.name.upper() in sides:
        raise SchemaError(f"The stand-in keeps the table {table.name} itself")
    raise SchemaError(f"{table.name!r} is not a table of the class {data_class.name}")


def _check_field(item: SchemaField) -> None:
    _quoted(item.name)
    if item.data_type not in DATA_TYPES:
        raise SchemaError(f"The column {item.name} has the type {item.data_type!r}, which no "
                          "table column can have")
    if not 0 <= item.size <= MAX_SIZE:
        raise SchemaError(f"The size {item.size} of the column {item.name} is not between 0 "
                          f"and {MAX_SIZE}")
    if not 0 <= item.scale <= MAX_SCALE:
        raise SchemaError(f"The scale {item.scale} of the column {item.name} is not between 0 "
                          f"and {MAX_SCALE}")


def _check_index(item: SchemaIndex, plan: _Plan) -> None:
    _quoted(item.name)
    if not item.fields:
        raise SchemaError(f"The index {item.name} names no column")
    for column in item.fields:
        _quoted(column)
        if not plan.has_column(column):
            raise SchemaError(f"The index {item.name} names the column {column}, which the "
                              "table does not have")


def _check_constraint(data_class: DataClass, item: SchemaConstraint) -> None:
    _quoted(item.name)
    _quoted(item.field_name)
    if (item.primary, item.foreign, item.unique).count(True) != 1:
        raise SchemaError(f"The key {item.name} is not one of a primary, foreign or unique key")
    if item.table_name and item.table_name.upper() != data_class.name.upper():
        raise SchemaError(f"The key {item.name} is of the table {item.table_name!r}, not of "
                          f"{data_class.name}")
    if item.foreign:
        _quoted(item.ref_table)
        _quoted(item.ref_field)


def _index_statement(data_class: DataClass, item: SchemaIndex) -> str:
    unique = "UNIQUE " if item.unique else ""
    columns = ", ".join(_quoted(column) for column in item.fields)
    return (f"CREATE {unique}INDEX {_quoted(_index_name(data_class, item.name))} "
            f"ON {_quoted(data_class.table)} ({columns})")


def _column_definition(name: str, declared: str) -> str:
    if name.upper() == "ID":
        return '"ID" TEXT PRIMARY KEY'
    if not declared.replace(" ", "").isalpha():
        raise SchemaError(f"The column {name} has the stored type {declared!r}")
    return f"{_quoted(name)} {declared}"


def _inherited_columns(storage, data_class: DataClass) -> list[tuple[str, str]]:
    """The SQLite columns a class table has besides the class's own: the system columns, the
    base classes' columns and a document class's version columns."""
    columns = [(name, "TEXT" if name == "ID" else sql_type(data_type))
               for name, data_type in SYSTEM_COLUMNS]
    chain = []
    current = data_class.base
    while current is not None:
        chain.insert(0, current)
        current = current.base
    for owner in chain:
        for column in class_schema.own_fields(storage, owner):
            if not any(name.upper() == column.name.upper() for name, _ in columns):
                columns.append((column.name, sql_type(column.data_type)))
    if data_class.is_document:
        columns += [(name, sql_type(data_type)) for name, data_type in DOCUMENT_COLUMNS
                    if not any(n.upper() == name for n, _ in columns)]
    return columns


def _delete(plan: _Plan, data_class: DataClass, table: SchemaTable) -> None:
    _check_table_name(data_class, table)
    if data_class.name.upper().startswith(_PROTECTED_PREFIXES):
        raise SchemaError(f"The table of the system class {data_class.name} stays")
    if plan.table is None:
        raise SchemaError(f"The class {data_class.name} has no table to delete")
    plan.statements.append(f"DROP TABLE {_quoted(data_class.table)}")
    plan.table, plan.columns = None, []


def _create(plan: _Plan, storage, data_class: DataClass, table: SchemaTable) -> list:
    """Creates the table when it is missing; the indices and keys it lists are added either
    way (the indices are returned, to be made once the columns are final)."""
    _check_table_name(data_class, table)
    if plan.table is None:
        if not table.fields:
            raise SchemaError(f"The class {data_class.name} has no table, and the table to "
                              "create names no columns")
        columns = _inherited_columns(storage, data_class)
        fields = [] if table.field("ID") else [key_column()]
        for item in table.fields:
            _check_field(item)
            if item.name.upper() != "ID":
                if any(name.upper() == item.name.upper() for name, _ in columns):
                    raise SchemaError(f"The column {item.name} is named twice or is a system "
                                      "column")
                columns.append((item.name, sql_type(item.data_type)))
            fields.append(item)
        plan.statements.append(
            f"CREATE TABLE {_quoted(data_class.table)} (" +
            ", ".join(_column_definition(name, declared) for name, declared in columns) + ")")
        plan.table, plan.columns = SchemaTable(data_class.name, fields), columns
    elif table.fields:
        raise SchemaError(f"The table of {data_class.name} exists already")
    return _add_keys_and_indices(plan, data_class, table)


def _add_keys_and_indices(plan: _Plan, data_class: DataClass, table: SchemaTable) -> list:
    for item in table.constraints:
        _check_constraint(data_class, item)
        if plan.table.constraint(item.name):
            raise SchemaError(f"The table of {data_class.name} has the key {item.name} already")
        plan.table.constraints.append(item)
    for item in table.indices:
        _quoted(item.name)
        if plan.table.index(item.name):
            raise SchemaError(f"The table of {data_class.name} has the index {item.name} "
                              "already")
        plan.table.indices.append(item)
    return list(table.indices)


def _require_table(plan: _Plan, data_class: DataClass) -> SchemaTable:
    if plan.table is None:
        raise SchemaError(f"The class {data_class.name} has no table to change")
    return plan.table


def _drop(plan: _Plan, data_class: DataClass, table: SchemaTable, altered: set[str]) -> list:
    """Drops what the table lists; the columns also altered are returned (changed in place
    later)."""
    _check_table_name(data_class, table)
    current = _require_table(plan, data_class)
    changed = []
    for item in table.indices:
        _quoted(item.name)
        index = current.index(item.name)
        if index is None:
            raise SchemaError(f"The table of {data_class.name} has no index {item.name}")
        current.indices.remove(index)
        plan.statements.append(
            f"DROP INDEX IF EXISTS {_quoted(_index_name(data_class, item.name))}")
    for item in table.constraints:
        _quoted(item.name)
        key = current.constraint(item.name)
        if key is None:
            raise SchemaError(f"The table of {data_class.name} has no key {item.name}")
        current.constraints.remove(key)
    for item in table.fields:
        _quoted(item.name)
        column = current.field(item.name)
        if column is None:
            raise SchemaError(f"The table of {data_class.name} has no column {item.name}")
        if column.name.upper() == "ID":
            raise SchemaError(f"The column ID of {data_class.name} stays")
        if column.name.upper() in altered:
            changed.append(column.name.upper())
            continue
        current.fields.remove(column)
        plan.columns = [(name, declared) for name, declared in plan.columns
                        if name.upper() != column.name.upper()]
        plan.statements.append(f"ALTER TABLE {_quoted(data_class.table)} DROP COLUMN "
                               f"{_quoted(column.name)}")
    return changed


def _alter(plan: _Plan, data_class: DataClass, table: SchemaTable, changed: list[str],
           conversions: dict) -> list:
    _check_table_name(data_class, table)
    current = _require_table(plan, data_class)
    for item in table.fields:
        _check_field(item)
        if item.name.upper() in changed:
            position = next(i for i, f in enumerate(current.fields)
                            if f.name.upper() == item.name.upper())
            current.fields[position] = item
            conversions[item.name.upper()] = item
            continue
        if current.field(item.name) or plan.has_column(item.name):
            raise SchemaError(f"The table of {data_class.name} has the column {item.name} "
                              "already")
        current.fields.append(item)
        plan.columns.append((item.name, sql_type(item.data_type)))
        plan.statements.append(f"ALTER TABLE {_quoted(data_class.table)} ADD COLUMN "
                               f"{_quoted(item.name)} {sql_type(item.data_type)}")
    return _add_keys_and_indices(plan, data_class, table)


def _rebuild(plan: _Plan, data_class: DataClass, conversions: dict, new_indices: list) -> None:
    """Builds the table again with the changed columns' new types, every value converted, and
    its indices again."""
    target = data_class.table + "$rebuild"
    columns = [(name, sql_type(conversions[name.upper()].data_type)
                if name.upper() in conversions else declared) for name, declared in plan.columns]
    plan.columns = columns
    names = ", ".join(_quoted(name) for name, _ in columns)
    values = []
    for name, _ in columns:
        item = conversions.get(name.upper())
        values.append(_quoted(name) if item is None else
                      f"{CONVERT_FUNCTION}({_quoted(name)}, '{item.data_type}', {int(item.size)}, "
                      f"'{name}', \"ID\")")
    plan.statements += [
        f"CREATE TABLE {_quoted(target)} (" +
        ", ".join(_column_definition(name, declared) for name, declared in columns) + ")",
        f"INSERT INTO {_quoted(target)} ({names}) SELECT {', '.join(values)} "
        f"FROM {_quoted(data_class.table)}",
        f"DROP TABLE {_quoted(data_class.table)}",
        f"ALTER TABLE {_quoted(target)} RENAME TO {_quoted(data_class.table)}",
    ]
    fresh = {id(item) for item in new_indices}
    plan.statements += [_index_statement(data_class, item) for item in plan.table.indices
                        if id(item) not in fresh]


def plan_write(storage, data_class: DataClass, text: str) -> _Plan:
    """The statements a schema text asks for and the class table they leave; SchemaError for
    anything the write may not do."""
    try:
        lists = schema_lists(text)
    except SchemaFormError as error:
        raise SchemaError(str(error)) from error
    current = class_table(storage, data_class)
    plan = _Plan(copy.deepcopy(current),
                 _physical_columns(storage, data_class) if current else [])
    for table in lists["__delete"]:
        _delete(plan, data_class, table)
    new_indices = []
    for table in lists["__create"]:
        new_indices += _create(plan, storage, data_class, table)
    altered = set()
    for table in lists["__alter"]:
        _check_table_name(data_class, table)
        altered |= {item.name.upper() for item in table.fields}
    changed = []
    for table in lists["__drop"]:
        changed += _drop(plan, data_class, table, altered)
    conversions: dict = {}
    for table in lists["__alter"]:
        new_indices += _alter(plan, data_class, table, changed, conversions)
    if conversions:
        _rebuild(plan, data_class, conversions, new_indices)
    for item in new_indices:
        _check_index(item, plan)
        plan.statements.append(_index_statement(data_class, item))
    return plan


def apply_write(storage, data_class: DataClass, text: str) -> list[str]:
    """Carries a schema text out, all or nothing; the statements run."""
    with storage.locked():
        plan = plan_write(storage, data_class, text)
        _failures.text = ""
        try:
            with storage.atomic():
                for statement in plan.statements:
                    storage.execute(statement, [])
                if plan.table is None:
                    forget(storage, data_class.name)
                else:
                    save(storage, plan.table)
        except sqlite3.Error as error:
            raise SchemaError(f"The schema was not changed: {_failures.text or error}") \
                from error
        class_schema.refresh(storage, data_class)
        transaction = storage.bound_transaction()
        if transaction is not None:  # a rollback brings the old table back
            transaction.after_end.append(lambda: class_schema.refresh(storage, data_class))
        return plan.statements


# --- converting values -----------------------------------------------------------------------

_failures = threading.local()


def _convert_in_sql(value, data_type, size, column, record):
    try:
        return convert(value, data_type, size)
    except ValueError as error:
        _failures.text = (f"the value {value!r} of {column} in record {record} does not "
                          f"convert to {data_type}: {error}")
        raise


def convert(value, data_type: str, size: int = 0):
    """A stored value as a column of the data type stores it; ValueError when it does not
    convert (nothing is cut or rounded)."""
    if value is None:
        return None
    kind = DATA_TYPES[data_type]
    if kind == "text":
        if isinstance(value, bytes):
            value = value.decode("utf-8")
        elif isinstance(value, float):
            value = repr(int(value)) if value.is_integer() else repr(value)
        else:
            value = str(value)
        if data_type in _SIZED_TEXT and size and len(value) > size:
            raise ValueError(f"longer than {size} characters")
        return value
    if kind in ("integer", "large", "boolean"):
        if isinstance(value, float) and value.is_integer():
            value = int(value)
        elif isinstance(value, str) and value.strip().lstrip("+-").isdigit():
            value = int(value.strip())
        elif isinstance(value, str) and kind == "boolean" and \
                value.strip().lower() in ("true", "false"):
            value = int(value.strip().lower() == "true")
        if not isinstance(value, int):
            raise ValueError("not a whole number")
        if kind == "boolean" and value not in (0, 1):
            raise ValueError("neither 0 nor 1")
        limit = _INTEGER_RANGES.get(data_type)
        if limit and not -limit <= value < limit:
            raise ValueError("out of range")
        return value
    if kind in ("real", "date"):
        if isinstance(value, (int, float)):
            return float(value)
        if isinstance(value, str):
            number = float(value)  # ValueError when it is no number
            if math.isfinite(number):
                return number
        raise ValueError("not a number")
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, bytes):
        return value
    raise ValueError("not binary data")


def run(storage, statements: list[str], data_class: DataClass | None = None,
        renewed: tuple[str, ...] = ()) -> None:
    """Runs DDL built by this module, all or nothing. With the class whose table it changes,
    the schema catalogue follows in the same transaction (the renewed columns and indices are
    entered again as the definition has them)."""
    try:
        with storage.locked(), storage.atomic():
            if data_class is not None:
                class_table(storage, data_class)
            for statement in statements:
                storage.execute(statement, [])
            if data_class is not None:
                after_class_ddl(storage, data_class, renewed)
    except (StorageError, sqlite3.Error, ValueError) as error:
        raise SchemaError(str(error)) from error
