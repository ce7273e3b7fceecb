"""The client's schema form of a table (columns, indices and keys with the keys "__table",
"__fields", ...), the structure a data class expects of its table, and the findings of comparing
that with the table there is.

This is written from the description of the client's schema verification and shares no code with
it: the findings carry the same kinds, names and texts, so a client that verifies against what
the stand-in reports and the stand-in's own class-storage verification agree.
"""

from __future__ import annotations

import json
from dataclasses import dataclass, field

from . import install_data
from .class_schema import SchemaError, definition_indices
from .classes import _TYPE_WORDS, DataClass, catalogue_of

# Data types in the client's order, with their captions.
CAPTIONS = {
    "dtSpec": "Reserved", "dtBoolean": "Yes/No", "dtInteger": "Whole number",
    "dtLargeint": "Large whole number", "dtNumeric": "Decimal number", "dtCurrency": "Currency",
    "dtFloat": "Floating-point numbers",
    "dtDouble": "Floating-point numbers(double precision)", "dtFMTBcd": "", "dtDate": "Date",
    "dtTime": "Time", "dtDateTime": "Date and time", "dtFixString": "Fixed length text",
    "dtVarString": "Variable length text", "dtPassword": "Masked text",
    "dtHyperLink": "HyperLink", "dtMemo": "Large text", "dtRichText": "Large rich text",
    "dtBlob": "Binary", "dtImage": "Image", "dtObject": "Object",
}
UNSUPPORTED_TYPES = ("dtSpec", "dtFMTBcd", "dtObject")
UPDATE_RULES = ("scrUpdateNoAction", "scrUpdateCascade", "scrUpdateSetNull",
                "scrUpdateSetDefault", "scrUpdateRestrict")
DELETE_RULES = ("scrDeleteNoAction", "scrDeleteCascade", "scrDeleteSetNull",
                "scrDeleteSetDefault", "scrDeleteRestrict")
MASTER_DETAIL_DEPENDENCY = 1  # REF_TYPE of a dependency


class SchemaFormError(ValueError):
    """A schema text or a definition that cannot be read or cannot be compared."""


@dataclass
class SchemaField:
    name: str
    data_type: str
    size: int = 0
    scale: int = 0
    must: bool = False
    default: object = None  # the value's JSON form as the client wrote it, or None


@dataclass
class SchemaIndex:
    name: str
    fields: list[str]
    unique: bool = False

    @property
    def column_list(self) -> str:
        return ",".join(self.fields)


@dataclass
class SchemaConstraint:
    name: str
    table_name: str = ""
    field_name: str = ""
    ref_table: str = ""
    ref_field: str = ""
    update_rule: str = UPDATE_RULES[0]
    delete_rule: str = DELETE_RULES[0]
    primary: bool = False
    foreign: bool = False
    unique: bool = False


@dataclass
class SchemaTable:
    name: str
    fields: list[SchemaField] = field(default_factory=list)
    indices: list[SchemaIndex] = field(default_factory=list)
    constraints: list[SchemaConstraint] = field(default_factory=list)

    def field(self, name: str) -> SchemaField | None:
        return next((f for f in self.fields if f.name.upper() == name.upper()), None)

    def index(self, name: str) -> SchemaIndex | None:
        return next((i for i in self.indices if i.name.upper() == name.upper()), None)

    def constraint(self, name: str) -> SchemaConstraint | None:
        return next((c for c in self.constraints if c.name.upper() == name.upper()), None)


# --- the JSON form ---------------------------------------------------------------------------

def _put(target: dict, key: str, value, empty) -> None:
    """Writes a key unless its value is the empty one (the client leaves those out)."""
    if value != empty and value is not None:
        target[key] = value


def field_to_json(item: SchemaField) -> dict:
    result: dict = {}
    _put(result, "__dataType", item.data_type, "dtSpec")
    result["__name"] = item.name
    _put(result, "__scale", item.scale, 0)
    _put(result, "__size", item.size, 0)
    _put(result, "__isMust", item.must, False)
    _put(result, "__default", item.default, None)
    return result


def index_to_json(item: SchemaIndex) -> dict:
    result: dict = {"__name": item.name}
    if item.fields:
        result["__fields"] = {"kind": "array", "type": "string", "value": list(item.fields)}
    _put(result, "__isUnique", item.unique, False)
    return result


def constraint_to_json(item: SchemaConstraint) -> dict:
    result: dict = {}
    for key, value in (("__name", item.name), ("__tableName", item.table_name),
                       ("__fieldName", item.field_name), ("__refTableName", item.ref_table),
                       ("__refFieldName", item.ref_field)):
        _put(result, key, value, "")
    _put(result, "__updateRule", item.update_rule, UPDATE_RULES[0])
    _put(result, "__deleteRule", item.delete_rule, DELETE_RULES[0])
    _put(result, "__isPrimaryKey", item.primary, False)
    _put(result, "__isForeignKey", item.foreign, False)
    _put(result, "__isUniqueKey", item.unique, False)
    return result


def table_to_json(table: SchemaTable) -> dict:
    result: dict = {}
    _put(result, "__table", table.name, "")
    for key, items, writer in (("__fields", table.fields, field_to_json),
                               ("__indices", table.indices, index_to_json),
                               ("__constraints", table.constraints, constraint_to_json)):
        if items:
            result[key] = [writer(item) for item in items]
    return result


def schema_text(lists: dict[str, list[SchemaTable]]) -> str:
    """A schema text with "__supported" and the given lists ("__tables", "__create", ...)."""
    document: dict = {"__supported": True}
    for key, tables in lists.items():
        if tables:
            document[key] = [table_to_json(table) for table in tables]
    return json.dumps(document, ensure_ascii=False, separators=(",", ":"))


def _member(value: dict, key: str, kind, default):
    item = value.get(key, default)
    if kind is bool and not isinstance(item, bool) or \
            kind is int and (isinstance(item, bool) or not isinstance(item, int)) or \
            kind is str and not isinstance(item, str):
        raise SchemaFormError(f"{key} is not {kind.__name__}: {item!r}")
    return item


def _object(value, what: str) -> dict:
    if not isinstance(value, dict):
        raise SchemaFormError(f"{what} is not a JSON object")
    return value


def _number(value: dict, key: str) -> int:
    """An integer, also in the text form the client may use for numbers."""
    item = value.get(key, 0)
    if isinstance(item, str) and item.strip().lstrip("-").isdigit():
        return int(item)
    return _member(value, key, int, 0)


def field_from_json(value) -> SchemaField:
    value = _object(value, "a column")
    return SchemaField(_member(value, "__name", str, ""),
                       _member(value, "__dataType", str, "dtSpec"), _number(value, "__size"),
                       _number(value, "__scale"), _member(value, "__isMust", bool, False),
                       value.get("__default"))


def index_from_json(value) -> SchemaIndex:
    value = _object(value, "an index")
    fields = value.get("__fields", [])
    if isinstance(fields, dict):
        fields = fields.get("value", [])
    if not isinstance(fields, list) or not all(isinstance(item, str) for item in fields):
        raise SchemaFormError("the columns of an index are not a list of names")
    return SchemaIndex(_member(value, "__name", str, ""), list(fields),
                       _member(value, "__isUnique", bool, False))


def constraint_from_json(value) -> SchemaConstraint:
    value = _object(value, "a key")
    update = _member(value, "__updateRule", str, UPDATE_RULES[0])
    delete = _member(value, "__deleteRule", str, DELETE_RULES[0])
    if update not in UPDATE_RULES or delete not in DELETE_RULES:
        raise SchemaFormError(f"unknown referential rule {update!r} or {delete!r}")
    return SchemaConstraint(
        _member(value, "__name", str, ""), _member(value, "__tableName", str, ""),
        _member(value, "__fieldName", str, ""), _member(value, "__refTableName", str, ""),
        _member(value, "__refFieldName", str, ""), update, delete,
        _member(value, "__isPrimaryKey", bool, False),
        _member(value, "__isForeignKey", bool, False),
        _member(value, "__isUniqueKey", bool, False))


def table_from_json(value) -> SchemaTable:
    value = _object(value, "a table")
    lists = []
    for key, reader in (("__fields", field_from_json), ("__indices", index_from_json),
                        ("__constraints", constraint_from_json)):
        items = value.get(key, [])
        if not isinstance(items, list):
            raise SchemaFormError(f"{key} is not a list")
        lists.append([reader(item) for item in items])
    return SchemaTable(_member(value, "__table", str, ""), *lists)


def schema_lists(text: str) -> dict[str, list[SchemaTable]]:
    """The five table lists of a schema text (absent lists are empty)."""
    try:
        document = json.loads(text) if text.strip() else {}
    except ValueError as error:
        raise SchemaFormError(f"the schema is not JSON text: {error}") from error
    document = _object(document, "the schema")
    lists = {}
    for key in ("__tables", "__create", "__alter", "__drop", "__delete"):
        items = document.get(key, [])
        if not isinstance(items, list):
            raise SchemaFormError(f"{key} is not a list")
        lists[key] = [table_from_json(item) for item in items]
    return lists


# --- what a class expects ----------------------------------------------------------------------

def constraint_stem(class_name: str) -> str:
    return class_name.replace("SYS$", "").replace("$", "_")


def key_column() -> SchemaField:
    return SchemaField("ID", "dtFixString", 32, 0, True)


@dataclass
class _OwnField:
    name: str
    kind: str
    data_type: str
    size: int
    scale: int
    must: bool
    unique: bool
    lookup: install_data.Lookup | None


def _definition_fields(definition: str, where: str) -> list[_OwnField]:
    try:
        layout = install_data.read_layout_bytes(definition.encode("utf-8"), where)
    except install_data.InstallDataError as error:
        raise SchemaFormError(str(error)) from error
    return [_OwnField(item.name, item.kind, _TYPE_WORDS.get(item.type, "dt" + item.type)
                      if item.type else "dtSpec", item.size, item.scale, item.must, item.unique,
                      item.lookup)
            for item in layout.fields]


def _master_detail(storage, data_class: DataClass, lookup: install_data.Lookup) -> bool:
    if "dependencies" not in storage.tables:
        return False
    rows = storage.execute(
        'SELECT REF_CLASS_NAME, REF_FIELD_NAME, REF_TYPE FROM "dependencies" '
        "WHERE CLASS_NAME = ? ORDER BY POS, FIELD_NAME", [data_class.name])
    for row in rows:
        if row["REF_TYPE"] == MASTER_DETAIL_DEPENDENCY and \
                row["REF_CLASS_NAME"] == lookup.data_class and \
                row["REF_FIELD_NAME"] == lookup.key_field:
            return True
    return False


def _lookup_source(storage, lookup: install_data.Lookup) -> str:
    """The table a lookup's key lives in: the lookup class for the key "ID", else the source
    of the key field in the lookup class."""
    if lookup.key_field == "ID":
        return lookup.data_class
    target = catalogue_of(storage).get(lookup.data_class)
    definition = _stored_definition(storage, target) if target else ""
    if definition:
        for item in install_data.read_layout_bytes(definition.encode("utf-8"),
                                                   lookup.data_class).fields:
            if item.name.upper() == lookup.key_field.upper():
                return item.source or target.name
    return lookup.data_class


def _stored_definition(storage, data_class: DataClass) -> str:
    if "class_metadata" not in storage.tables:
        return ""
    rows = storage.execute('SELECT DEFINITION FROM "class_metadata" WHERE CLS_ID = ?',
                           [data_class.id])
    return rows[0]["DEFINITION"] if rows and rows[0]["DEFINITION"].strip() else ""


def own_fields(storage, data_class: DataClass) -> list[_OwnField]:
    """The class's own fields: from its stored definition, else as it was seeded."""
    definition = _stored_definition(storage, data_class)
    if definition:
        return _definition_fields(definition, f"the definition of {data_class.name}")
    return [_OwnField(column.name, "Data", column.data_type, column.size, column.scale,
                      column.must, False, None) for column in data_class.own_fields]


def expected_indices(storage, data_class: DataClass) -> list[SchemaIndex]:
    definition = _stored_definition(storage, data_class)
    try:
        indices = definition_indices(definition, data_class.name) if definition else []
    except SchemaError as error:
        raise SchemaFormError(str(error)) from error
    return [SchemaIndex(index.name, list(index.fields), index.unique) for index in indices]


def expected_table(storage, data_class: DataClass) -> SchemaTable:
    """The class table as the class's definition asks for it: the key column, the class's own
    stored columns, the primary key, the key to the base class, the keys of by-reference
    lookups and of unique fields, and the indices."""
    name = data_class.name
    stem = constraint_stem(name)
    table = SchemaTable(name, [key_column()])
    table.constraints.append(SchemaConstraint(f"PK_{stem}", name, "ID", primary=True))
    if data_class.base is not None:
        table.constraints.append(SchemaConstraint(
            f"FK_{stem}", name, "ID", data_class.base.name, "ID",
            delete_rule="scrDeleteCascade", foreign=True))
    for own in own_fields(storage, data_class):
        if own.kind == "Calculated":
            continue
        if table.field(own.name) is None:
            table.fields.append(SchemaField(own.name, own.data_type, own.size, own.scale,
                                            own.must))
        if own.kind == "LookUp" and own.lookup is not None and own.lookup.by_ref:
            cascade = _master_detail(storage, data_class, own.lookup)
            table.constraints.append(SchemaConstraint(
                f"FK_{stem}_{own.name}", name, own.name, _lookup_source(storage, own.lookup),
                own.lookup.key_field, delete_rule=DELETE_RULES[1 if cascade else 0],
                foreign=True))
        if own.unique and own.name != "ID":
            table.constraints.append(SchemaConstraint(f"UK_{stem}_{own.name}", name, own.name,
                                                      unique=True))
    table.indices = expected_indices(storage, data_class)
    return table


# --- comparing -------------------------------------------------------------------------------

def constraint_sql(item: SchemaConstraint) -> str:
    """The one-line statement text by which findings show a key."""
    name = item.name.replace("SYS$", "").replace("$", "_")
    if item.primary:
        text = f"CONSTRAINT {name} PRIMARY KEY ({item.field_name})"
    elif item.foreign:
        text = (f"CONSTRAINT {name} FOREIGN KEY ({item.field_name}) REFERENCES "
                f"{item.ref_table} ({item.ref_field})")
    elif item.unique:
        text = f"CONSTRAINT {name} UNIQUE KEY ({item.field_name})"
    else:
        raise SchemaFormError(f"Constraint {item.name} is of unsupported type")
    words = {"Cascade": "CASCADE", "SetNull": "SET NULL", "SetDefault": "SET DEFAULT",
             "Restrict": "RESTRICT"}
    update = item.update_rule.removeprefix("scrUpdate")
    delete = item.delete_rule.removeprefix("scrDelete")
    if update in words:
        text += f" ON UPDATE {words[update]}"
    if delete in words:
        text += f" ON DELETE {words[delete]}"
    return text


def _same(a: str, b: str) -> bool:
    return a.upper() == b.upper()


def matching_constraint(items: list[SchemaConstraint], wanted: SchemaConstraint):
    """The same key: one kind on one column; a foreign key also to the same table and
    column."""
    for item in items:
        column = _same(item.field_name, wanted.field_name)
        if item.primary and wanted.primary and column or \
                item.unique and wanted.unique and column or \
                item.foreign and wanted.foreign and column and \
                _same(item.ref_table, wanted.ref_table) and _same(item.ref_field, wanted.ref_field):
            return item
    return None


def _constraint_of_index(items: list[SchemaConstraint], index: SchemaIndex):
    """The key a storage keeps the index for: its name, on the index's one column."""
    if len(index.fields) != 1:
        return None
    for item in items:
        kind = index.unique and item.unique or item.primary or item.foreign
        if kind and _same(item.name, index.name) and _same(index.fields[0], item.field_name):
            return item
    return None


def _unique_index_of(indices: list[SchemaIndex], item: SchemaConstraint):
    if not item.unique:
        return None
    return next((index for index in indices
                 if index.unique and _same(index.column_list, item.field_name)), None)


def _ignored_field(table: str, column: str) -> bool:
    return _same(column, "PWD") and table.upper() in ("SYS$GRANTEE", "SYS$DSGRANTEE")


def _ignored_name(name: str) -> bool:
    return name.upper() in ("FK_CLASS", "FK_CLASS_BASE", "FK_APP", "FK_APP_BASE")


def _rules_differ(expected: str, actual: str) -> bool:
    weak = ("NoAction", "Restrict")
    return expected != actual and not expected.endswith(weak) and not actual.endswith(weak)


def _type_finding(table: str, e: SchemaField, a: SchemaField) -> tuple[str, str] | None:
    et, at = e.data_type, a.data_type
    ec, ac = CAPTIONS.get(et, ""), CAPTIONS.get(at, "")
    m1 = ("mdvMismatchedFieldType",
          f"Table {table} expected field {e.name} type is {ec}, \r\nbut the actual type is {ac}")
    m4 = ("mdvMismatchedFieldType",
          f"Table {table} expected field {e.name} type is {ec} ({e.size}), \r\nbut the actual "
          f"type is {ac} ({a.size})")
    texts = ("dtVarString", "dtPassword", "dtHyperLink")
    if et == "dtBoolean":
        return None if at == et or (at == "dtFixString" and a.size == 1) else m4
    if et in ("dtInteger", "dtLargeint"):
        if at == et:
            return None
        if at == "dtNumeric" and a.size >= (10 if et == "dtInteger" else 19):
            return ("mdvCompatibleFieldType",
                    f"Table {table} expected field {e.name} type is {ec}, \r\nbut the actual "
                    f"type is {ac} (actual type is compatible, but might cause problems)")
        return m1
    if et == "dtNumeric":
        if at == "dtNumeric" and a.scale >= e.scale and a.size >= e.size:
            return None
        return ("mdvMismatchedFieldType",
                f"Table {table} expected field {e.name} type is {ec} (scale {e.scale}), but the "
                f"actual type is {ac} (scale {a.scale})")
    if et == "dtCurrency":
        if at == et or (at == "dtNumeric" and a.scale == 4):
            return None
        return ("mdvMismatchedFieldType",
                f"Table {table} expected field {e.name} type is {ec} (scale 4), \r\nbut the "
                f"actual type is {ac} (scale {a.scale})")
    accepted = {
        "dtFloat": ("dtFloat", "dtDouble"), "dtDouble": ("dtDouble",),
        "dtDate": ("dtDate", "dtDateTime"), "dtTime": ("dtTime", "dtDateTime"),
        "dtDateTime": ("dtDateTime",),
        "dtMemo": ("dtMemo", "dtRichText", "dtBlob", "dtImage"),
        "dtRichText": ("dtMemo", "dtRichText", "dtBlob", "dtImage"),
        "dtBlob": ("dtBlob", "dtImage"), "dtImage": ("dtBlob", "dtImage"),
    }
    if et in accepted:
        return None if at in accepted[et] else m1
    if et == "dtFixString":
        return None if at == et and a.size == e.size else m4
    if et in texts:
        return None if at in texts and a.size == e.size else m4
    raise SchemaFormError(f"DB driver. Field {a.name} data type is not supported.")


def _finding(name: str, kind: str, description: str) -> dict:
    return {"__name": name, "__kind": kind, "__description": description}


def compare_tables(expected: SchemaTable, actual: SchemaTable) -> list[dict]:
    """The findings of the expected table against the actual one, in the client's order:
    columns expected and there, indices expected and there, keys expected and there."""
    findings = []
    table = expected.name
    for e in expected.fields:
        a = actual.field(e.name)
        if a is None:
            findings.append(_finding(
                e.name, "mdvMissingField",
                f"Table {table} expected field {e.name} ({e.size}) is missing"))
            continue
        if not e.must and a.must:
            findings.append(_finding(
                e.name, "mdvMismatchedFieldMust",
                f"Table {table} expected field {e.name} is nullable (can be without a value), "
                "\r\nbut the actual field is not nullable (must have a value)!"))
        elif e.must and not a.must:
            findings.append(_finding(
                e.name, "mdvMismatchedFieldMust",
                f"Table {table} expected field {e.name} is not nullable (must have a value), "
                "\r\nbut the actual field is nullable (can be without a value)!"))
        typed = _type_finding(table, e, a)
        if typed is not None:
            findings.append(_finding(e.name, *typed))
    for a in actual.fields:
        if expected.field(a.name) is None and not _ignored_field(table, a.name):
            findings.append(_finding(a.name, "mdvRedundantField",
                                     f"Table {table} has redundant field {a.name}"))

    def by_columns(indices: list[SchemaIndex], columns: str):
        return next((index for index in indices if _same(index.column_list, columns)), None)

    for e in expected.indices:
        a = by_columns(actual.indices, e.column_list)
        if a is None:
            findings.append(_finding(
                e.name, "mdvMissingIndex",
                f"Table {table} is missing index {e.name} on field(s) {e.column_list}"))
        elif a.unique != e.unique:
            # Indices pair by columns: the finding names the actual index (the one a
            # repair drops).
            findings.append(_finding(
                a.name, "mdvMismatchedIndex",
                f"Table's {table} index {e.name} on field(s) {e.column_list} is mismatched. " +
                ("Expected unique index, while actual index is not-unique" if e.unique else
                 "Expected not-unique index, while actual index is unique")))
    for a in actual.indices:
        if by_columns(expected.indices, a.column_list) is None and \
                _constraint_of_index(expected.constraints, a) is None and \
                not _ignored_name(a.name):
            findings.append(_finding(
                a.name, "mdvRedundantIndex",
                f"Table {actual.name} has redundant index {a.name} on field(s) "
                f"{a.column_list}"))
    paired: list[int] = []
    for e in expected.constraints:
        m = matching_constraint(actual.constraints, e)
        if m is None:
            findings.append(_finding(e.name, "mdvMissingConstraint",
                                     f"Table {table} is missing expected {constraint_sql(e)}."))
            paired.append(id(e))
            continue
        if (m.primary, m.foreign, m.unique) != (e.primary, e.foreign, e.unique) or \
                _rules_differ(e.update_rule, m.update_rule) or \
                _rules_differ(e.delete_rule, m.delete_rule):
            # Keys pair by kind and column: the finding names the actual key.
            findings.append(_finding(
                m.name, "mdvMismatchedConstraint",
                f"Table {table} constraint {e.name} is mismatched.\r\nExpected constraint is "
                f"{constraint_sql(e)}\r\nActual constraint is   {constraint_sql(m)}"))
        paired += [id(m), id(e)]
    for a in actual.constraints:
        if matching_constraint(expected.constraints, a) is None and \
                _unique_index_of(expected.indices, a) is None and id(a) not in paired and \
                not _ignored_name(a.name):
            findings.append(_finding(a.name, "mdvRedundantConstraint",
                                     f"Table {actual.name} has redundant {constraint_sql(a)}."))
            paired.append(id(a))
    return findings


def missing_table(name: str, kind: str) -> dict:
    return _finding(name, kind, f"Expected table {name} is missing")
