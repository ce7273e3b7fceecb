"""SQLite storage of the stand-in, seeded from a folder of JSON files.

Every table and column is declared in SCHEMA; SQL is built only from those declared names and
every value is a bound parameter. A seed folder holds one JSON file per kind of data; each
known file name has a loader, and the loaders run in the order of SEED_LOADERS (groups before
users before memberships). New tables join by adding to SCHEMA and registering a loader.

Passwords are never stored in the clear: a seed's "password" becomes a salted PBKDF2 hash.
"""

from __future__ import annotations

import contextlib
import hashlib
import hmac
import json
import os
import re
import secrets
import sqlite3
import tempfile
import threading
from dataclasses import dataclass
from pathlib import Path

ADMINISTRATORS_GROUP_ID = "0000000000000000000000000000000A"
DEVELOPERS_GROUP_ID = "0000000000000000000000000000000D"
USER = 1
GROUP = 2
SCHEMA_VERSION = 3
_PBKDF2_ITERATIONS = 60000
_ID = re.compile(r"^[0-9A-Fa-f]{32}$")
# Table and column names that SQL text may carry (quoted): letters, digits, "_" and "$".
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_$]*$")


@dataclass(frozen=True)
class Column:
    name: str
    sql_type: str  # TEXT, INTEGER, REAL or BLOB, with constraints


@dataclass(frozen=True)
class Table:
    name: str
    columns: tuple[Column, ...]
    constraints: tuple[str, ...] = ()

    def column(self, name: str) -> Column:
        wanted = name.lower()
        for column in self.columns:
            if column.name.lower() == wanted:
                return column
        raise StorageError(f"table {self.name} has no column {name}")


SCHEMA: dict[str, Table] = {
    "grantees": Table("grantees", (
        Column("ID", "TEXT PRIMARY KEY"),
        Column("NAME", "TEXT NOT NULL UNIQUE COLLATE NOCASE"),
        Column("LABEL", "TEXT NOT NULL DEFAULT ''"),
        Column("DSDN", "TEXT NOT NULL DEFAULT ''"),
        Column("ENABLED", "INTEGER NOT NULL DEFAULT 1"),
        Column("TYP", "INTEGER NOT NULL"),
        Column("DESCRIPTION", "TEXT NOT NULL DEFAULT ''"),
        Column("OCCUPATION", "TEXT NOT NULL DEFAULT ''"),
        Column("TITLE", "TEXT NOT NULL DEFAULT ''"),
        Column("EMAIL", "TEXT NOT NULL DEFAULT ''"),
        Column("LOCKPER", "INTEGER NOT NULL DEFAULT 0"),
        Column("LANG", "TEXT NOT NULL DEFAULT ''"),
        Column("PWD_HASH", "TEXT NOT NULL DEFAULT ''"),
    ), ("CHECK (TYP IN (1, 2))",)),
    "grantee_relations": Table("grantee_relations", (
        Column("GRANTEE", "TEXT NOT NULL REFERENCES grantees(ID) ON DELETE CASCADE"),
        Column("GRANTEE_PARENT", "TEXT NOT NULL REFERENCES grantees(ID) ON DELETE CASCADE"),
    ), ("PRIMARY KEY (GRANTEE, GRANTEE_PARENT)",)),
    "acls": Table("acls", (
        Column("CLASS", "TEXT NOT NULL COLLATE NOCASE"),
        Column("RECORD_ID", "TEXT NOT NULL"),
        Column("ACL", "TEXT NOT NULL DEFAULT ''"),
    ), ("PRIMARY KEY (CLASS, RECORD_ID)",)),
    "record_locks": Table("record_locks", (
        Column("CLS", "TEXT NOT NULL COLLATE NOCASE"),
        Column("ID", "TEXT NOT NULL"),
        Column("USER", "TEXT NOT NULL"),
        Column("COMP", "TEXT NOT NULL DEFAULT ''"),
        Column("IP_ADDRESS", "TEXT NOT NULL DEFAULT ''"),
        Column("LOCK_DATE", "REAL NOT NULL"),  # days since 1899-12-30, UTC
        Column("STATUS", "TEXT NOT NULL DEFAULT ''"),
        Column("SESSION", "INTEGER NOT NULL DEFAULT 0"),  # the server session holding it
    ), ("PRIMARY KEY (CLS, ID)",)),
    # The file store: one row per stored file of a document version, found by its archive ID
    # (empty for a folder or a file never uploaded; a link shares its target's archive ID).
    "files": Table("files", (
        Column("ARCHID", "TEXT NOT NULL DEFAULT ''"),
        Column("CLS", "TEXT NOT NULL COLLATE NOCASE"),
        Column("RECORD_ID", "TEXT NOT NULL"),
        Column("VER", "TEXT NOT NULL"),
        Column("FILE_ID", "TEXT NOT NULL"),
        Column("FNAME", "TEXT NOT NULL DEFAULT ''"),
        Column("FSIZE", "INTEGER NOT NULL DEFAULT 0"),
        Column("FHASH", "TEXT NOT NULL DEFAULT ''"),
        Column("FLAG", "INTEGER NOT NULL DEFAULT 0"),
        Column("BUILD", "INTEGER NOT NULL DEFAULT 0"),
        Column("LWT", "REAL NOT NULL DEFAULT 0"),
        Column("LINK_CLASS", "TEXT NOT NULL DEFAULT ''"),
        Column("LINK_ID", "TEXT NOT NULL DEFAULT ''"),
        Column("SHASH", "TEXT NOT NULL DEFAULT ''"),  # the hash the file was signed at
        Column("SDAT", "REAL NOT NULL DEFAULT 0"),    # when it was signed
        Column("CONTENT", "BLOB NOT NULL"),
    )),
    # The versions of documents.
    "versions": Table("versions", (
        Column("CLS", "TEXT NOT NULL COLLATE NOCASE"),
        Column("RECORD_ID", "TEXT NOT NULL"),
        Column("VER", "TEXT NOT NULL"),
        Column("MAJOR", "INTEGER NOT NULL DEFAULT 0"),
        Column("MINOR", "INTEGER NOT NULL DEFAULT 0"),
        Column("CMNT", "TEXT NOT NULL DEFAULT ''"),
        Column("VERC", "TEXT NOT NULL DEFAULT ''"),
        Column("VERD", "REAL NOT NULL DEFAULT 0"),
        Column("FINAL", "INTEGER NOT NULL DEFAULT 0"),
    ), ("PRIMARY KEY (CLS, RECORD_ID, VER)",)),
    "server_info": Table("server_info", (
        Column("NAME", "TEXT PRIMARY KEY"),
        Column("VALUE", "TEXT NOT NULL"),  # the value's JSON text
    )),
    # The structure of class tables as clients see it (schema.py): one row per table, column,
    # index and key, each object in the client's schema form.
    "schema_catalogue": Table("schema_catalogue", (
        Column("TABLE_NAME", "TEXT NOT NULL COLLATE NOCASE"),
        Column("KIND", "TEXT NOT NULL"),  # table, field, index or constraint
        Column("POS", "INTEGER NOT NULL"),
        Column("DATA", "TEXT NOT NULL"),  # the object's JSON text
    ), ("PRIMARY KEY (TABLE_NAME, KIND, POS)",)),
}

# Columns of a grantee that travel to clients (the password hash never does).
GRANTEE_COLUMNS = ("ID", "NAME", "DSDN", "LABEL", "DESCRIPTION", "EMAIL", "TYP", "ENABLED",
                   "LANG", "OCCUPATION", "TITLE", "LOCKPER")


class StorageError(Exception):
    """A storage or seed problem, with a message that names the file and entry at fault."""


def hash_password(password: str) -> str:
    salt = secrets.token_bytes(16)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, _PBKDF2_ITERATIONS)
    return f"pbkdf2_sha256${_PBKDF2_ITERATIONS}${salt.hex()}${digest.hex()}"


def check_password(password: str, stored: str) -> bool:
    try:
        scheme, iterations, salt, digest = stored.split("$")
        if scheme != "pbkdf2_sha256":
            return False
        actual = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(salt),
                                     int(iterations))
    except ValueError:
        return False
    return hmac.compare_digest(actual.hex(), digest)


def new_id() -> str:
    return secrets.token_hex(16).upper()


def _configure(connection: sqlite3.Connection) -> sqlite3.Connection:
    connection.row_factory = sqlite3.Row
    connection.execute("PRAGMA foreign_keys = ON")
    # LIKE compares letter case; a case-insensitive condition lowers both sides.
    connection.execute("PRAGMA case_sensitive_like = ON")
    # A commit writes the write-ahead log but does not flush it to the disk:
    # what a commit stored outlives the stand-in's process, whatever way it
    # ends, and only a crash of the machine could lose it. A flush at every
    # commit (SQLite's default) made each write request, and the seed's
    # hundreds of inserts at every start, wait for the disk.
    connection.execute("PRAGMA synchronous = NORMAL")
    return connection


class Storage:
    """One SQLite database in WAL mode; every call is serialized by one lock (requests come
    from threads). Calls use the storage's own connection, or the connection of the
    transaction that the calling thread has bound with `bound_to` (transactions.py). Without
    a file the database is a private temporary one, removed at close. Nothing waits for a
    lock: a write that meets another transaction's lock fails at once."""

    def __init__(self, path: str = ":memory:") -> None:
        self._lock = threading.RLock()
        self._temporary: tempfile.TemporaryDirectory | None = None
        if path == ":memory:":
            self._temporary = tempfile.TemporaryDirectory(prefix="orvandel-standin-")
            path = os.path.join(self._temporary.name, "standin.db")
        self.path = path
        # What the seed's sql.json lets clients run (sql_catalogue.py).
        self.sql_catalogue: list = []
        self._main = _configure(sqlite3.connect(path, check_same_thread=False, timeout=0))
        self._main.execute("PRAGMA journal_mode = WAL")
        self._bound = threading.local()
        self._functions: dict = {}
        # The declared tables, and the tables of data classes as they are added.
        self.tables: dict[str, Table] = dict(SCHEMA)
        self.seed_folder: Path | None = None
        self._create_schema()

    @property
    def _db(self):
        """The connection of this thread's bound transaction, else the storage's own."""
        return getattr(self._bound, "connection", None) or self._main

    def new_connection(self) -> sqlite3.Connection:
        """A further connection to the same database, without implicit transactions."""
        connection = _configure(sqlite3.connect(self.path, check_same_thread=False, timeout=0,
                                                isolation_level=None))
        for name, (count, function) in self._functions.items():
            connection.create_function(name, count, function)
        return connection

    def register_function(self, name: str, count: int, function) -> None:
        """An SQL function of this program on every connection, present and future."""
        with self._lock:
            if name in self._functions:
                return
            self._functions[name] = (count, function)
            self._main.create_function(name, count, function)

    @contextlib.contextmanager
    def bound_to(self, connection):
        """Runs the calls of this thread inside `connection` (a transaction's) while open."""
        previous = getattr(self._bound, "connection", None)
        self._bound.connection = connection
        try:
            yield
        finally:
            self._bound.connection = previous

    def bound_transaction(self):
        """The transaction this thread's calls run in, or None."""
        return getattr(self._bound, "connection", None)

    def close(self) -> None:
        with self._lock:
            self._main.close()
            if self._temporary is not None:
                self._temporary.cleanup()
                self._temporary = None

    def _create_schema(self) -> None:
        with self._lock, self._db:
            for table in SCHEMA.values():
                self._create_table(table)
            self._db.execute(f"PRAGMA user_version = {SCHEMA_VERSION}")

    def _create_table(self, table: Table) -> None:
        parts = [f'"{column.name}" {column.sql_type}' for column in table.columns]
        parts.extend(table.constraints)
        self._db.execute(f'CREATE TABLE IF NOT EXISTS "{table.name}" ({", ".join(parts)})')

    def add_table(self, table: Table) -> None:
        """Declares and creates a further table (the table of a data class). Its name and
        column names must be plain identifiers."""
        for name in (table.name, *(column.name for column in table.columns)):
            if not IDENTIFIER.match(name):
                raise StorageError(f"{name!r} is not a plain identifier")
        with self._lock:
            if table.name in self.tables:
                raise StorageError(f"the table {table.name} exists already")
            with self._db:
                self._create_table(table)
            self.tables[table.name] = table

    def execute_script(self, statements: list[str]) -> None:
        """Data-definition statements built from checked names, run as one transaction."""
        with self._lock:
            self._db.execute("BEGIN")
            try:
                for statement in statements:
                    self._db.execute(statement)
            except sqlite3.Error as error:
                self._db.execute("ROLLBACK")
                raise StorageError(str(error)) from error
            self._db.execute("COMMIT")

    @contextlib.contextmanager
    def atomic(self):
        """Runs the calls inside as one unit, all or nothing: on the storage's connection its
        own SQL transaction, inside a bound transaction a savepoint of it. The calls inside use
        `execute` only (the changing helpers commit on the storage's own connection)."""
        with self._lock:
            db = self._db
            db.execute("SAVEPOINT atomic_unit")
            try:
                yield
            except BaseException:
                try:
                    db.execute("ROLLBACK TO atomic_unit")
                    db.execute("RELEASE atomic_unit")
                except sqlite3.Error:
                    pass  # SQLite rolled the whole transaction back itself
                raise
            db.execute("RELEASE atomic_unit")

    def declare_table(self, table: Table) -> None:
        """Replaces the declaration of a table whose columns changed."""
        with self._lock:
            self.tables[table.name] = table

    def forget_table(self, name: str) -> None:
        with self._lock:
            self.tables.pop(name, None)

    def backup_to(self, path: str) -> None:
        """A consistent copy of the whole database into a new SQLite file."""
        with self._lock:
            target = sqlite3.connect(path)
            try:
                self._db.backup(target)
            finally:
                target.close()

    def execute(self, sql: str, binds: list) -> list[dict]:
        """A statement built from declared names only, with every value bound."""
        with self._lock:
            return [dict(row) for row in self._db.execute(sql, binds)]

    def locked(self):
        """The storage lock, for steps that read and then write: `with storage.locked(): ...`
        (it is re-entrant, so the steps may use the other methods)."""
        return self._lock

    # -- generic access through declared names only
    def _table(self, name: str) -> Table:
        table = self.tables.get(name)
        if table is None:
            raise StorageError(f"unknown table {name}")
        return table

    def insert(self, table_name: str, values: dict) -> None:
        table = self._table(table_name)
        columns = [table.column(name).name for name in values]
        quoted = ", ".join(f'"{column}"' for column in columns)
        marks = ", ".join("?" for _ in columns)
        sql = f'INSERT INTO "{table.name}" ({quoted}) VALUES ({marks})'
        with self._lock:
            try:
                with self._db:
                    self._db.execute(sql, list(values.values()))
            except sqlite3.IntegrityError as error:
                raise StorageError(f"{table.name}: {error}") from error

    def select(self, table_name: str, where: dict | None = None,
               order_by: tuple[str, ...] = ()) -> list[dict]:
        table = self._table(table_name)
        clauses = [f'"{table.column(name).name}" = ?' for name in (where or {})]
        order = [f'"{table.column(name).name}"' for name in order_by]
        sql = f'SELECT * FROM "{table.name}"'
        if clauses:
            sql += " WHERE " + " AND ".join(clauses)
        if order:
            sql += " ORDER BY " + ", ".join(order)
        with self._lock:
            return [dict(row) for row in self._db.execute(sql, list((where or {}).values()))]

    def update(self, table_name: str, values: dict, where: dict) -> int:
        """Sets the values on the rows that match every (column, value) of where; the number
        of rows changed."""
        table = self._table(table_name)
        if not values or not where:
            raise StorageError("an update needs values and a condition")
        sets = ", ".join(f'"{table.column(name).name}" = ?' for name in values)
        clauses = " AND ".join(f'"{table.column(name).name}" = ?' for name in where)
        sql = f'UPDATE "{table.name}" SET {sets} WHERE {clauses}'
        with self._lock:
            try:
                with self._db:
                    cursor = self._db.execute(sql, [*values.values(), *where.values()])
            except sqlite3.IntegrityError as error:
                raise StorageError(f"{table.name}: {error}") from error
            return cursor.rowcount

    def delete(self, table_name: str, where: dict) -> int:
        table = self._table(table_name)
        if not where:
            raise StorageError("a delete needs a condition")
        clauses = " AND ".join(f'"{table.column(name).name}" = ?' for name in where)
        with self._lock, self._db:
            return self._db.execute(f'DELETE FROM "{table.name}" WHERE {clauses}',
                                    list(where.values())).rowcount

    # -- grantees
    def grantee_by_name(self, name: str) -> dict | None:
        rows = self.select("grantees", {"NAME": name})
        return rows[0] if rows else None

    def grantee_by_id(self, grantee_id: str) -> dict | None:
        rows = self.select("grantees", {"ID": grantee_id})
        return rows[0] if rows else None

    def grantee(self, name_or_id: str) -> dict | None:
        if _ID.match(name_or_id):
            found = self.grantee_by_id(name_or_id.upper())
            if found:
                return found
        return self.grantee_by_name(name_or_id)

    def groups_of(self, grantee_id: str) -> list[dict]:
        """Every group the grantee belongs to, directly or through other groups."""
        sql = ('WITH RECURSIVE up(id) AS ('
               ' SELECT "GRANTEE_PARENT" FROM "grantee_relations" WHERE "GRANTEE" = ?'
               ' UNION SELECT r."GRANTEE_PARENT" FROM "grantee_relations" r'
               ' JOIN up ON r."GRANTEE" = up.id)'
               ' SELECT g.* FROM "grantees" g JOIN up ON g."ID" = up.id'
               ' WHERE g."TYP" = 2 ORDER BY g."NAME"')
        with self._lock:
            return [dict(row) for row in self._db.execute(sql, (grantee_id,))]

    def members_of(self, group_id: str) -> list[dict]:
        """The direct members of a group, by name."""
        sql = ('SELECT g.* FROM "grantees" g JOIN "grantee_relations" r ON g."ID" = r."GRANTEE"'
               ' WHERE r."GRANTEE_PARENT" = ? ORDER BY g."NAME"')
        with self._lock:
            return [dict(row) for row in self._db.execute(sql, (group_id,))]

    def grantees(self, grantee_type: int | None = None) -> list[dict]:
        where = {"TYP": grantee_type} if grantee_type is not None else None
        return self.select("grantees", where, ("NAME",))

    def acl(self, class_name: str, record_id: str) -> str:
        rows = self.select("acls", {"CLASS": class_name, "RECORD_ID": record_id})
        return rows[0]["ACL"] if rows else ""

    def set_acl(self, class_name: str, record_id: str, acl: str) -> None:
        with self._lock:
            if not self.update("acls", {"ACL": acl}, {"CLASS": class_name, "RECORD_ID": record_id}):
                self.insert("acls", {"CLASS": class_name, "RECORD_ID": record_id, "ACL": acl})

    def is_administrator(self, user: dict) -> bool:
        if user["NAME"].lower() == "root":
            return True
        return any(group["ID"] == ADMINISTRATORS_GROUP_ID for group in self.groups_of(user["ID"]))

    def server_info(self) -> dict:
        return {row["NAME"]: json.loads(row["VALUE"]) for row in self.select("server_info")}

    # -- seeding
    def seed(self, folder: str | os.PathLike) -> None:
        folder = Path(folder)
        if not folder.is_dir():
            raise StorageError(f"seed folder {folder} does not exist")
        self.seed_folder = folder.resolve()
        known = {name for name, _ in SEED_LOADERS}
        for path in sorted(folder.glob("*.json")):
            if path.name not in known:
                raise StorageError(f"{path}: unknown seed file (known: {', '.join(sorted(known))})")
        for name, loader in SEED_LOADERS:
            path = folder / name
            if path.exists():
                try:
                    entries = json.loads(path.read_text(encoding="utf-8"))
                except (OSError, ValueError) as error:
                    raise StorageError(f"{path}: {error}") from error
                loader(self, path, entries)


def _entries(path: Path, entries, kind=list):
    if not isinstance(entries, kind):
        raise StorageError(f"{path}: expected a JSON {'array' if kind is list else 'object'}")
    return entries


def _grantee_row(path: Path, index: int, entry, grantee_type: int) -> dict:
    if not isinstance(entry, dict):
        raise StorageError(f"{path}: entry {index} is not an object")
    row: dict = {"TYP": grantee_type}
    password = None
    for key, value in entry.items():
        if key.lower() == "password":
            if not isinstance(value, str):
                raise StorageError(f"{path}: entry {index}: password must be text")
            password = value
            continue
        if key.upper() in ("TYP", "PWD_HASH"):
            raise StorageError(f"{path}: entry {index}: {key} is not set by a seed")
        try:
            column = SCHEMA["grantees"].column(key)
        except StorageError as error:
            raise StorageError(f"{path}: entry {index}: unknown key {key}") from error
        if column.name == "ENABLED":
            value = 1 if value else 0
        elif column.name == "LOCKPER" and not isinstance(value, int):
            raise StorageError(f"{path}: entry {index}: LOCKPER must be a whole number")
        elif column.name not in ("ENABLED", "LOCKPER") and not isinstance(value, str):
            raise StorageError(f"{path}: entry {index}: {key} must be text")
        row[column.name] = value
    if not row.get("NAME"):
        raise StorageError(f"{path}: entry {index} has no NAME")
    if "ID" in row:
        if not _ID.match(row["ID"]):
            raise StorageError(f"{path}: entry {index}: ID must be 32 hexadecimal digits")
        row["ID"] = row["ID"].upper()
    else:
        row["ID"] = new_id()
    if grantee_type == USER:
        if password is None:
            raise StorageError(f"{path}: entry {index} ({row['NAME']}) has no password")
        row["PWD_HASH"] = hash_password(password)
    elif password is not None:
        raise StorageError(f"{path}: entry {index}: a group has no password")
    return row


def _load_grantees(grantee_type: int):
    def load(storage: Storage, path: Path, entries) -> None:
        for index, entry in enumerate(_entries(path, entries)):
            row = _grantee_row(path, index, entry, grantee_type)
            try:
                storage.insert("grantees", row)
            except StorageError as error:
                raise StorageError(f"{path}: entry {index} ({row['NAME']}): {error}") from error
    return load


def _load_memberships(storage: Storage, path: Path, entries) -> None:
    for index, entry in enumerate(_entries(path, entries)):
        if not isinstance(entry, dict) or set(entry) != {"member", "group"}:
            raise StorageError(f'{path}: entry {index} must be {{"member": ..., "group": ...}}')
        member = storage.grantee(str(entry["member"]))
        group = storage.grantee(str(entry["group"]))
        if member is None or group is None:
            missing = entry["member"] if member is None else entry["group"]
            raise StorageError(f"{path}: entry {index}: no grantee named {missing}")
        if group["TYP"] != GROUP:
            raise StorageError(f"{path}: entry {index}: {group['NAME']} is not a group")
        storage.insert("grantee_relations",
                       {"GRANTEE": member["ID"], "GRANTEE_PARENT": group["ID"]})


def _load_server_info(storage: Storage, path: Path, entries) -> None:
    for name, value in _entries(path, entries, dict).items():
        storage.insert("server_info", {"NAME": name, "VALUE": json.dumps(value)})


def _load_acls(storage: Storage, path: Path, entries) -> None:
    for index, entry in enumerate(_entries(path, entries)):
        if not isinstance(entry, dict) or set(entry) != {"CLASS", "ID", "ACL"} or \
                not all(isinstance(value, str) for value in entry.values()):
            raise StorageError(f'{path}: entry {index} must be {{"CLASS", "ID", "ACL"}} texts')
        storage.insert("acls", {"CLASS": entry["CLASS"], "RECORD_ID": entry["ID"],
                                "ACL": entry["ACL"]})


def _load_sql_catalogue(storage: Storage, path: Path, entries) -> None:
    from . import sql_catalogue  # the catalogue reads tables, which read no storage
    try:
        storage.sql_catalogue = sql_catalogue.load(entries)
    except ValueError as error:
        raise StorageError(f"{path}: {error}") from error


SEED_LOADERS = [
    ("server.json", _load_server_info),
    ("groups.json", _load_grantees(GROUP)),
    ("users.json", _load_grantees(USER)),
    ("memberships.json", _load_memberships),
    ("acls.json", _load_acls),
    ("sql.json", _load_sql_catalogue),
]
