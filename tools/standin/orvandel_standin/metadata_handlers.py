"""Data classes as stored records of "SYS$CLASS": adding, editing and deleting a class with its
definition, layout, script and files; reading and setting class metadata; the dependencies
between classes; and the tables of classes in storages ("/classstorage/*"): attaching,
creating, altering, dropping, rebuilding, verifying and detaching.

A class's definition is read with the install-data reader; its fields give the columns its
table should have. Editing a definition does not touch the table: verification then reports the
difference, and the class-storage requests bring the table in line. Changing classes and their
tables is for administrators; reading metadata and dependencies is open to every user.
"""

from __future__ import annotations

from . import class_schema, schema
from .class_schema import SchemaError
from .classes import MAIN_STORAGE, SYSTEM_CLASS, DataClass, catalogue_of, insert_record
from .document_handlers import apply_manifest
from .handlers import RequestContext, Reply, handles, success
from .json_values import compact
from .record_handlers import received_values, remove_record
from .request_helpers import _flag, _mandatory, _require_admin, class_of, fail
from .service_handlers import _bytes, _days, ensure_tables
from .storage import IDENTIFIER, SEED_LOADERS, Column, StorageError, Table, new_id
from .tdata import TData
from .variants import int32, now_days, string_array, ustr

DEPENDENCIES = Table("dependencies", (
    Column("CLASS_NAME", "TEXT NOT NULL COLLATE NOCASE"),
    Column("FIELD_NAME", "TEXT NOT NULL COLLATE NOCASE"),
    Column("REF_CLASS_NAME", "TEXT NOT NULL COLLATE NOCASE"),
    Column("REF_FIELD_NAME", "TEXT NOT NULL DEFAULT ''"),
    Column("REF_TYPE", "INTEGER NOT NULL DEFAULT 0"),
    Column("POS", "INTEGER NOT NULL DEFAULT 0"),
    Column("LABEL", "TEXT NOT NULL DEFAULT ''"),
    Column("JS", "TEXT NOT NULL DEFAULT ''"),
), ("PRIMARY KEY (CLASS_NAME, FIELD_NAME)",))
DEPENDENCY_COLUMNS = ("CLASS_NAME", "FIELD_NAME", "REF_CLASS_NAME", "REF_FIELD_NAME", "REF_TYPE",
                      "POS", "LABEL", "JS")
CLASS_STORAGES = Table("class_storages", (
    Column("CLS", "TEXT NOT NULL COLLATE NOCASE"),  # the class name
    Column("STORAGE", "TEXT NOT NULL COLLATE NOCASE"),
    Column("ACTV", "TEXT NOT NULL DEFAULT 'T'"),
    Column("STATE", "INTEGER NOT NULL DEFAULT 0"),  # 1 once the class's tables are complete
    Column("VERIFY", "TEXT NOT NULL DEFAULT ''"),   # the findings of the last verification
), ("PRIMARY KEY (CLS, STORAGE)",))
_PROTECTED_PREFIXES = ("SYS$", "LOG$")


def _class_by_id(context: RequestContext, key: str = "ID") -> DataClass:
    class_id = _mandatory(context, key)
    data_class = catalogue_of(context.server.storage).by_id(class_id)
    if data_class is None:
        raise fail(context, f"There is no data class with the ID '{class_id}'")
    return data_class


def _text_part(context: RequestContext, name: str) -> str:
    data = _bytes(context, name)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise fail(context, f"{name} is not UTF-8 text") from error


def _store_metadata(storage, class_id: str, parts: dict) -> None:
    class_schema.ensure_metadata(storage)
    values = {**parts, "MDAT": now_days()}
    with storage.locked():
        if not storage.update(class_schema.METADATA.name, values, {"CLS_ID": class_id}):
            storage.insert(class_schema.METADATA.name, {"CLS_ID": class_id, **values})


def _system_class(context: RequestContext) -> DataClass:
    found = catalogue_of(context.server.storage).get(SYSTEM_CLASS)
    if found is None:
        raise fail(context, f"The stand-in has no class {SYSTEM_CLASS}")
    return found


def _received_parts(context: RequestContext) -> dict:
    parts = {"DEFINITION": _text_part(context, "definition"),
             "LAYOUT": _text_part(context, "layout"), "SCRIPT": _text_part(context, "SCRIPT")}
    if parts["DEFINITION"].strip():
        try:
            class_schema.definition_fields(parts["DEFINITION"], "definition")
            class_schema.definition_indices(parts["DEFINITION"], "definition")
        except SchemaError as error:
            raise fail(context, str(error)) from error
    return parts


def _flags(values: dict) -> int:
    flags = values.get("FLAGS") or 0
    if isinstance(flags, str):
        flags = int(flags) if flags.strip().isdigit() else 0
    return int(flags)


# --- adding, editing, deleting classes -------------------------------------------------

@handles("/dataclass/add")
def dataclass_add(context: RequestContext) -> Reply:
    user = _require_admin(context)
    storage = context.server.storage
    system = _system_class(context)
    values = received_values(context, system)
    parts = _received_parts(context)
    name = str(values.get("NAME") or "")
    if not IDENTIFIER.match(name):
        raise fail(context, f"{name!r} is not a class name")
    class_id = (_mandatory(context, "ID") or new_id()).upper()
    catalogue = catalogue_of(storage)
    base = None
    if values.get("BASE"):
        base = catalogue.by_id(str(values["BASE"])) or catalogue.get(str(values["BASE"]))
        if base is None:
            raise fail(context, f"There is no base class {values['BASE']}")
    own = class_schema.definition_fields(parts["DEFINITION"], name) \
        if parts["DEFINITION"].strip() else []
    data_class = DataClass(class_id, name, dict(values, ID=class_id), _flags(values), base, own)
    with storage.locked():
        if catalogue.get(name) is not None or catalogue.by_id(class_id) is not None:
            raise fail(context, f"A data class {name} exists already")
        try:
            catalogue.add(data_class)
            row = insert_record(storage, system, {**values, "ID": class_id}, user["ID"])
        except StorageError as error:
            raise fail(context, f"The class {name} was not added: {error}") from error
        _store_metadata(storage, class_id, parts)
        with storage.atomic():
            schema.after_class_ddl(storage, data_class)  # the new table enters the catalogue
        _assign(storage, data_class, MAIN_STORAGE, "T")
        stored = apply_manifest(context, system, class_id, row.get("VER") or "")
    return _manifest_reply(context, stored)


def _manifest_reply(context: RequestContext, stored: list) -> Reply:
    if context.params.find("files") is None:
        return success()
    return success(("files", compact(stored)))


@handles("/dataclass/edit")
def dataclass_edit(context: RequestContext) -> Reply:
    user = _require_admin(context)
    storage = context.server.storage
    system = _system_class(context)
    data_class = _class_by_id(context)
    values = received_values(context, system)
    parts = _received_parts(context)
    if values.get("NAME") and str(values["NAME"]).upper() != data_class.name.upper():
        raise fail(context, "A data class keeps its name")
    with storage.locked():
        changes = {key: value for key, value in values.items() if key not in ("ID", "CLS")}
        changes["MUSR"], changes["MDAT"] = user["ID"], now_days()
        storage.update(system.table, changes, {"ID": data_class.id})
        data_class.row.update(values)
        if "FLAGS" in values:
            data_class.flags = _flags(values)
        _store_metadata(storage, data_class.id, parts)
        if context.params.find("unlock") is not None and _flag(context, "unlock"):
            storage.delete("record_locks", {"CLS": system.name, "ID": data_class.id})
        rows = storage.select(system.table, {"ID": data_class.id})
        stored = apply_manifest(context, system, data_class.id,
                                (rows[0].get("VER") if rows else "") or "")
    return _manifest_reply(context, stored)


@handles("/dataclass/delete")
def dataclass_delete(context: RequestContext) -> Reply:
    _require_admin(context)
    storage = context.server.storage
    data_class = _class_by_id(context)
    name = _mandatory(context, "NAME")
    if name and name.upper() != data_class.name.upper():
        raise fail(context, f"The class {data_class.id} is not named {name}")
    if data_class.name.upper().startswith(_PROTECTED_PREFIXES):
        raise fail(context, f"The system class {data_class.name} cannot be deleted")
    catalogue = catalogue_of(storage)
    if any(other.base is data_class for other in catalogue.all()):
        raise fail(context, f"Other classes derive from {data_class.name}")
    with storage.locked():
        schema.run(storage, [f'DROP TABLE IF EXISTS "{data_class.table}"'], data_class)
        storage.forget_table(data_class.table)
        catalogue.remove(data_class)
        remove_record(storage, _system_class(context), data_class.id)
        class_schema.ensure_metadata(storage)
        storage.delete(class_schema.METADATA.name, {"CLS_ID": data_class.id})
        _ensure_assignments(storage)
        storage.delete(CLASS_STORAGES.name, {"CLS": data_class.name})
    return success()


# --- metadata --------------------------------------------------------------------------

@handles("/dataclass/metadata")
def dataclass_metadata(context: RequestContext) -> Reply:
    storage = context.server.storage
    catalogue = catalogue_of(storage)
    classes = [_class_by_id(context)] if context.params.find("ID") is not None \
        else catalogue.all()
    after = _days(context, "MDAT") if context.params.find("MDAT") is not None else None
    system = catalogue.get(SYSTEM_CLASS)
    entries = []
    for data_class in classes:
        stored = class_schema.stored_metadata(storage, data_class.id) or {}
        changed = stored.get("MDAT") or 0.0
        if system is not None:
            rows = storage.select(system.table, {"ID": data_class.id})
            if rows and rows[0].get("MDAT"):
                changed = max(changed, rows[0]["MDAT"])
        if after is not None and not changed > after:
            continue
        entries.append({"id": data_class.id, "definition": stored.get("DEFINITION", ""),
                        "layout": stored.get("LAYOUT", ""), "script": stored.get("SCRIPT", "")})
    if not entries:
        return success()
    return success(("meta", compact(entries)))


@handles("/dataclass/metadata/set")
def dataclass_metadata_set(context: RequestContext) -> Reply:
    _require_admin(context)
    data_class = _class_by_id(context)
    parts = {"DEFINITION": _mandatory(context, "definition"),
             "LAYOUT": _mandatory(context, "layout"), "SCRIPT": _mandatory(context, "SCRIPT")}
    if parts["DEFINITION"].strip():
        try:
            class_schema.definition_fields(parts["DEFINITION"], "definition")
            class_schema.definition_indices(parts["DEFINITION"], "definition")
        except SchemaError as error:
            raise fail(context, str(error)) from error
    _store_metadata(context.server.storage, data_class.id, parts)
    return success()


@handles("/dataclass/script")
def dataclass_script(context: RequestContext) -> Reply:
    _require_admin(context)
    storage = context.server.storage
    data_class = _class_by_id(context)
    stored = class_schema.stored_metadata(storage, data_class.id) or {}
    _store_metadata(storage, data_class.id,
                    {"DEFINITION": stored.get("DEFINITION", ""), "LAYOUT": stored.get("LAYOUT", ""),
                     "SCRIPT": _text_part(context, "SCRIPT")})
    return success()


# --- dependencies ----------------------------------------------------------------------

def _relation(context: RequestContext) -> int:
    relation = context.params.integer("DEPEND_RELATION", -1)
    if relation not in (0, 1):
        raise fail(context, "DEPEND_RELATION is 0 (the class's own) or 1 (classes naming it)")
    return relation


@handles("/dataclass/dependency/read")
def dependency_read(context: RequestContext) -> Reply:
    storage = context.server.storage
    ensure_tables(storage, DEPENDENCIES)
    data_class = class_of(context, "CLASS_NAME")
    own = _relation(context) == 0
    column = "CLASS_NAME" if own else "REF_CLASS_NAME"
    rows = storage.select(DEPENDENCIES.name, {column: data_class.name}, ("POS", "FIELD_NAME"))
    # Either list shows its rows from the asked class: in the list of the classes naming it,
    # the class and field columns trade places with the referenced ones.
    seen = {name: name for name in DEPENDENCY_COLUMNS} if own else {
        **{name: name for name in DEPENDENCY_COLUMNS},
        "CLASS_NAME": "REF_CLASS_NAME", "FIELD_NAME": "REF_FIELD_NAME",
        "REF_CLASS_NAME": "CLASS_NAME", "REF_FIELD_NAME": "FIELD_NAME"}
    records = [[int32(row[seen[name]]) if name in ("REF_TYPE", "POS") else ustr(row[seen[name]])
                for name in DEPENDENCY_COLUMNS] for row in rows]
    return Reply([("success", True)], [TData(list(DEPENDENCY_COLUMNS), records)])


@handles("/dataclass/dependency/edit")
def dependency_edit(context: RequestContext) -> Reply:
    _require_admin(context)
    storage = context.server.storage
    ensure_tables(storage, DEPENDENCIES)
    data_class = class_of(context, "CLASS_NAME")
    reference = class_of(context, "REF_CLASS_NAME")
    naming = _relation(context) == 1
    ref_type = context.params.integer("REF_TYPE", -1)
    if not 0 <= ref_type <= 3:
        raise fail(context, "REF_TYPE is a dependency type from 0 to 3")
    field_name = _mandatory(context, "FIELD_NAME")
    ref_field_name = _mandatory(context, "REF_FIELD_NAME")
    if naming:
        # Sent from the list of the classes naming CLASS_NAME: the row belongs to the other class.
        data_class, reference = reference, data_class
        field_name, ref_field_name = ref_field_name, field_name
    values = {"REF_CLASS_NAME": reference.name, "REF_FIELD_NAME": ref_field_name,
              "REF_TYPE": ref_type, "POS": context.params.integer("POS", 0),
              "LABEL": _mandatory(context, "LABEL"), "JS": _mandatory(context, "JS")}
    key = {"CLASS_NAME": data_class.name, "FIELD_NAME": field_name}
    with storage.locked():
        if not storage.update(DEPENDENCIES.name, values, key):
            storage.insert(DEPENDENCIES.name, {**key, **values})
    return success()


# --- classes in storages ---------------------------------------------------------------

def _ensure_assignments(storage) -> None:
    """The assignment table; made with every class of the seed active in "MAIN"."""
    with storage.locked():
        if CLASS_STORAGES.name in storage.tables:
            return
        storage.add_table(CLASS_STORAGES)
        for data_class in catalogue_of(storage).all():
            storage.insert(CLASS_STORAGES.name, {"CLS": data_class.name,
                                                 "STORAGE": MAIN_STORAGE, "ACTV": "T"})


def _assign(storage, data_class: DataClass, storage_name: str, active: str) -> None:
    _ensure_assignments(storage)
    key = {"CLS": data_class.name, "STORAGE": storage_name}
    with storage.locked():
        if not storage.update(CLASS_STORAGES.name, {"ACTV": active}, key):
            storage.insert(CLASS_STORAGES.name, {**key, "ACTV": active})


def assignments(storage) -> list[dict]:
    """Every class's assignments to storages."""
    _ensure_assignments(storage)
    return storage.select(CLASS_STORAGES.name, order_by=("CLS", "STORAGE"))


def _target(context: RequestContext) -> tuple[DataClass, str]:
    """The class and storage of a class-storage request. The stand-in keeps every table in its
    one database, the storage "MAIN"."""
    _require_admin(context)
    storage_name = _mandatory(context, "STORAGE")
    if storage_name.upper() != MAIN_STORAGE:
        raise fail(context, f"The stand-in keeps class tables only in the storage {MAIN_STORAGE}")
    return class_of(context), MAIN_STORAGE


def _schema_reply(context: RequestContext, data_class: DataClass, messages: list[str]) -> Reply:
    """The state messages and the findings after the work; both are kept with the
    assignment."""
    storage = context.server.storage
    class_schema.refresh(storage, data_class)
    text = _verified(storage, data_class)
    return success(("STATEMSGS", string_array(messages)), ("VERIFY", text))


def _verified(storage, data_class: DataClass) -> str:
    """The findings text of the class in "MAIN", kept with its assignment (STATE 1 when there
    are none)."""
    findings = schema.verify(storage, data_class)
    text = class_schema.findings_text(findings)
    with storage.locked():
        assignments(storage)
        storage.update(CLASS_STORAGES.name, {"STATE": 0 if findings else 1, "VERIFY": text},
                       {"CLS": data_class.name, "STORAGE": MAIN_STORAGE})
    return text


def _run(context: RequestContext, statements: list[str], data_class: DataClass,
         renewed: tuple[str, ...] = ()) -> list[str]:
    try:
        schema.run(context.server.storage, statements, data_class, renewed)
    except SchemaError as error:
        raise fail(context, f"The schema was not changed: {error}") from error
    return statements


def _kinds(context: RequestContext) -> int:
    kinds = context.params.integer("SCHEMA", -1)
    if not 0 <= kinds <= 63:
        raise fail(context, "SCHEMA is a set of schema kinds from 0 to 63")
    return kinds


@handles("/classstorage/attach")
def classstorage_attach(context: RequestContext) -> Reply:
    data_class, storage_name = _target(context)
    storage = context.server.storage
    _assign(storage, data_class, storage_name, "T" if _flag(context, "ACTV") else "F")
    messages = [f"{data_class.name} attached to {storage_name}"]
    if _flag(context, "CREATESCH"):
        messages += _run(context, class_schema.create_ddl(storage, data_class, 63), data_class)
    return _schema_reply(context, data_class, messages)


@handles("/classstorage/create")
def classstorage_create(context: RequestContext) -> Reply:
    data_class, _ = _target(context)
    statements = class_schema.create_ddl(context.server.storage, data_class, _kinds(context))
    return _schema_reply(context, data_class, _run(context, statements, data_class))


@handles("/classstorage/createddl")
def classstorage_create_ddl(context: RequestContext) -> Reply:
    data_class, _ = _target(context)
    statements = class_schema.create_ddl(context.server.storage, data_class, _kinds(context))
    return success(("CREATEDDL", "".join(statement + ";\r\n" for statement in statements)))


@handles("/classstorage/alterddl")
def classstorage_alter_ddl(context: RequestContext) -> Reply:
    data_class, _ = _target(context)
    statements = class_schema.alter_ddl(context.server.storage, data_class, _kinds(context))
    return success(("ALTERDDL", "".join(statement + ";\r\n" for statement in statements)))


@handles("/classstorage/update")
def classstorage_update(context: RequestContext) -> Reply:
    data_class, storage_name = _target(context)
    _assign(context.server.storage, data_class, storage_name,
            "T" if _flag(context, "ACTV") else "F")
    return success()


@handles("/classstorage/detach")
def classstorage_detach(context: RequestContext) -> Reply:
    data_class, storage_name = _target(context)
    storage = context.server.storage
    messages = []
    if _flag(context, "DELETESCH"):
        if data_class.name.upper().startswith(_PROTECTED_PREFIXES):
            raise fail(context, f"The tables of the system class {data_class.name} stay")
        messages += _run(context, [f'DROP TABLE IF EXISTS "{data_class.table}"'], data_class)
        class_schema.refresh(storage, data_class)
    _ensure_assignments(storage)
    storage.delete(CLASS_STORAGES.name, {"CLS": data_class.name, "STORAGE": storage_name})
    messages.append(f"{data_class.name} detached from {storage_name}")
    return success(("STATEMSGS", string_array(messages)), ("STATE", True))


def _names(context: RequestContext, key: str) -> list[str]:
    param = context.params.find(key)
    if param is None:
        raise fail(context, f"Mandatory parameter {key} is missing")
    value = param.variant.value if param.present and param.raw is not None else []
    items = value if isinstance(value, list) else [value]
    names = []
    for item in items:
        text = getattr(item, "value", item)
        if not isinstance(text, str) or not IDENTIFIER.match(text):
            raise fail(context, f"{key} holds {text!r}, which is no plain name")
        names.append(text.upper())
    return names


def _fields_and_indices(context: RequestContext, data_class: DataClass):
    storage = context.server.storage
    expected = {column.name: column
                for column in class_schema.expected_columns(storage, data_class)}
    indices = {index.name: index
               for index in class_schema.expected_indices(storage, data_class)}
    actual = class_schema.actual_columns(storage, data_class.table) \
        if class_schema.table_exists(storage, data_class.table) else None
    if actual is None:
        raise fail(context, f"The table of {data_class.name} does not exist")
    existing = class_schema.actual_indices(storage, data_class.table)
    return _names(context, "FIELDS"), _names(context, "INDICES"), expected, indices, actual, \
        existing


@handles("/classstorage/alter")
def classstorage_alter(context: RequestContext) -> Reply:
    """Adds the named fields and indices of the definition that the table lacks."""
    data_class, _ = _target(context)
    fields, index_names, expected, indices, actual, existing = \
        _fields_and_indices(context, data_class)
    statements = []
    for name in fields:
        if name not in expected:
            raise fail(context, f"{name} is no field of the definition of {data_class.name}")
        if name in actual:
            raise fail(context, f"The table of {data_class.name} has the field {name} already")
        statements.append(class_schema.add_column_ddl(data_class, expected[name]))
    for name in index_names:
        if name not in indices:
            raise fail(context, f"{name} is no index of the definition of {data_class.name}")
        if class_schema.index_name(data_class, indices[name]) in existing:
            raise fail(context, f"The index {name} exists already")
        statements.append(class_schema.create_index_ddl(data_class, indices[name]))
    return _schema_reply(context, data_class, _run(context, statements, data_class))


@handles("/classstorage/drop")
def classstorage_drop(context: RequestContext) -> Reply:
    """Drops the named fields and indices that the table has and the definition does not
    want."""
    data_class, _ = _target(context)
    fields, index_names, expected, indices, actual, existing = \
        _fields_and_indices(context, data_class)
    statements = []
    for name in fields:
        if name not in actual:
            raise fail(context, f"The table of {data_class.name} has no field {name}")
        if name in expected:
            raise fail(context, f"{name} is a field of the definition of {data_class.name}")
        statements.append(f'ALTER TABLE "{data_class.table}" DROP COLUMN "{name}"')
    wanted = {class_schema.index_name(data_class, index).upper() for index in indices.values()}
    present = {name.upper(): name for name in existing}
    for name in index_names:
        if name not in present or name in wanted:
            raise fail(context, f"{name} is no redundant index of {data_class.name}")
        statements.append(f'DROP INDEX "{present[name]}"')
    return _schema_reply(context, data_class, _run(context, statements, data_class))


@handles("/classstorage/rebuild")
def classstorage_rebuild(context: RequestContext) -> Reply:
    """Builds the named fields again with the definition's type (values kept where they
    convert) and the named indices again."""
    data_class, _ = _target(context)
    fields, index_names, expected, indices, actual, existing = \
        _fields_and_indices(context, data_class)
    table = data_class.table
    statements = []
    for name in fields:
        if name not in expected or name not in actual or name == "ID":
            raise fail(context, f"{name} is no field of both the definition and the table of "
                                f"{data_class.name}")
        column = expected[name]
        old = f"{name}$OLD"
        statements += [f'ALTER TABLE "{table}" RENAME COLUMN "{name}" TO "{old}"',
                       class_schema.add_column_ddl(data_class, column),
                       f'UPDATE "{table}" SET "{name}" = CAST("{old}" AS '
                       f'{class_schema.sql_type(column)})',
                       f'ALTER TABLE "{table}" DROP COLUMN "{old}"']
    for name in index_names:
        if name not in indices:
            raise fail(context, f"{name} is no index of the definition of {data_class.name}")
        index = indices[name]
        if class_schema.index_name(data_class, index) in existing:
            statements.append(f'DROP INDEX "{class_schema.index_name(data_class, index)}"')
        statements.append(class_schema.create_index_ddl(data_class, index))
    return _schema_reply(context, data_class,
                         _run(context, statements, data_class, tuple(fields + index_names)))


@handles("/classstorage/verify")
def classstorage_verify(context: RequestContext) -> Reply:
    data_class, _ = _target(context)
    try:
        return success(("VERIFY", _verified(context.server.storage, data_class)))
    except ValueError as error:  # a definition that cannot be compared
        raise fail(context, str(error)) from error


@handles("/classstorage/documentschema")
def classstorage_document_schema(context: RequestContext) -> Reply:
    """Document classes keep their versions and files in the stand-in's shared version and
    file tables, which always exist."""
    data_class, _ = _target(context)
    if not data_class.is_document:
        raise fail(context, f"{data_class.name} is not a document class")
    return success()


@handles("/classstorage/accessschema")
def classstorage_access_schema(context: RequestContext) -> Reply:
    data_class, _ = _target(context)
    if not data_class.monitors_access:
        raise fail(context, f"{data_class.name} does not monitor user access")
    storage = context.server.storage
    with storage.locked():
        if data_class.access_table not in storage.tables:
            storage.add_table(class_schema.access_table(data_class))
    return success()


def _load_dependencies(storage, path, entries) -> None:
    """Seed rows of "dependencies.json": objects with the dependency columns, stored as given
    (CLASS_NAME the class that depends on REF_CLASS_NAME)."""
    if not isinstance(entries, list):
        raise StorageError(f"{path}: expected a JSON array")
    ensure_tables(storage, DEPENDENCIES)
    for index, entry in enumerate(entries):
        if not isinstance(entry, dict) or not {"CLASS_NAME", "FIELD_NAME", "REF_CLASS_NAME"} \
                <= set(entry) or not set(entry) <= set(DEPENDENCY_COLUMNS):
            raise StorageError(f"{path}: entry {index} must hold CLASS_NAME, FIELD_NAME, "
                               f"REF_CLASS_NAME and only columns of {', '.join(DEPENDENCY_COLUMNS)}")
        storage.insert(DEPENDENCIES.name, dict(entry))


SEED_LOADERS.append(("dependencies.json", _load_dependencies))
