"""Queries of the client ("/record/query/select|exists|insert|update|delete|sqls") as SQL.

A query arrives as its JSON document: "from" entries (table, alias, joinType, joinOn
predicates), "fields" (table, name, alias, "aggr" the aggregate), "where" nodes (bind, table, field,
condition, value, flags; "items" for a bracket; "hasExists" and "exists" for a sub-query),
"group", "having", "order", "limit", "offset", "distinct" and, for writes, "tables" with
their "values".

SQL is built only from checked names and bound values, never from text the client sends:
- tables are the data classes of the storage (a class's table holds its own records and, for
  the query, those of its derived classes), the versions ("<class>$V") and files
  ("<class>$F") of a document class, and, only in the shapes the client joins them in for
  record security and access monitoring, "V_RIGHTS", "SYS$ACL" and "<root class>$A", whose
  grantee literal must be the caller's own ID;
- aliases are plain identifiers; columns are columns of the table their qualifier names;
- join types, binds, operator words, flags, "asc"/"desc" and the aggregates COUNT, SUM, MIN,
  MAX and AVG come from fixed lists; every value (literals of join predicates included) is
  bound; brackets and sub-queries nest at most MAX_DEPTH deep; a query defined by SQL text
  ("sql") is refused.

Rights are the stand-in's own, as for record reads (the query's "security" changes nothing):
a record of a class with security is seen only by grantees its access list allows; an insert
needs "c" on the class, an update "w" and a delete "d" on every record it touches. Writes touch
only the class chain of the query's first table, and never change a record's ID or class.
"""

from __future__ import annotations

import json
import re
import sqlite3
import threading
from dataclasses import dataclass, field

from .classes import (SYSTEM_CLASS, ClassColumn, DataClass, catalogue_of, insert_record,
                      to_compared, to_stored, to_variant)
from .conditions import (FOLD_FUNCTION, LIKE_FUNCTION, empty_comparison, fold_case, is_nan,
                         like_match, like_pattern, null_test, operator_of, value_takers)
from .errors import ServerError
from .handlers import RequestContext, Reply, handles, success
from .json_values import json_to_variant
from .record_handlers import CHANGE, CREATE, DELETE, GRANTEE_CLASS, Caller, remove_record
from .storage import IDENTIFIER, SCHEMA, new_id
from .tdata import TData
from .variants import from_python, now_days

MAX_DEPTH = 16
JOIN_TYPES = {"inner join": "INNER JOIN", "join": "INNER JOIN", "left join": "LEFT JOIN",
              "left outer join": "LEFT OUTER JOIN", "right outer join": "RIGHT OUTER JOIN",
              "full join": "FULL OUTER JOIN", "cross join": "CROSS JOIN"}
_CONNECTORS = {"": ("", ""), "not": ("", "NOT "), "and": ("AND", ""), "and not": ("AND", "NOT "),
               "or": ("OR", ""), "or not": ("OR", "NOT ")}
AGGREGATES = ("COUNT", "SUM", "MIN", "MAX", "AVG")
_AGGREGATE_CALL = re.compile(r"^\s*([A-Za-z]+)\s*\(\s*(\*|[A-Za-z_][A-Za-z0-9_$]*"
                             r"(?:\.[A-Za-z_][A-Za-z0-9_$]*)?)\s*\)\s*$")
_COMPARISONS = {"equal": "=", "not equal": "<>", "greater than": ">", "less than": "<",
                "greater than or equal": ">=", "less than or equal": "<="}
_RANGES = {"yesterday", "today", "tomorrow", "last week", "last month", "last year",
           "this week", "this month", "this year", "next week", "next month", "next year"}
_PATTERNS = {"containing": ("%", "%"), "starts with": ("", "%"), "ends with": ("%", "")}
_FLAGS = {"caseinsensitive", "field"}
_VERSION_COLUMNS = ("VER", "MAJOR", "MINOR", "CMNT", "VERC", "VERD", "FINAL")
_FILE_COLUMNS = ("ARCHID", "VER", "FILE_ID", "FNAME", "FSIZE", "FHASH", "FLAG", "BUILD", "LWT",
                 "LINK_CLASS", "LINK_ID")
RIGHTS_VIEW, ACL_TABLE = "V_RIGHTS", "SYS$ACL"

# What a COUNT, SUM or AVG is compared as: a number (see QuerySQL.aggregate_column).
AGGREGATE_NUMBER = ClassColumn("AGGREGATE", "dtDouble")


def _aggregate_number(raw, name: str):
    """A value an aggregate's number is compared with: whole numbers exactly, any other number
    (or its text) as a double; anything else is refused."""
    if raw is None or isinstance(raw, (int, float)):  # bool is an int: true counts 1
        return int(raw) if isinstance(raw, bool) else raw
    if isinstance(raw, str):
        text = raw.strip()
        try:
            return int(text)
        except ValueError:
            pass
        try:
            return float(text)
        except ValueError:
            pass
    raise QueryError(f"the value of {name}: {raw!r} is not a number")


# The caller whose rights the SQL function "orv_visible" applies, per request thread.
_current = threading.local()


def visible(class_name, record_id) -> int:
    """SQL function: whether the current caller may see that record."""
    caller = _current.caller
    data_class = catalogue_of(caller.storage).get(class_name or "")
    if data_class is None:
        return 0
    if not data_class.has_security:
        return 1
    return int(caller.sees(data_class, caller.storage.acl(data_class.name, record_id or "")))


def install(storage) -> None:
    """Gives the storage's connections the SQL functions that apply record rights and fold
    case."""
    storage.register_function("orv_visible", 2, visible)
    storage.register_function(FOLD_FUNCTION, 1, fold_case)
    storage.register_function(LIKE_FUNCTION, 3, like_match)


class QueryError(ServerError):
    pass


def _members(value, what: str) -> dict:
    if not isinstance(value, dict):
        raise QueryError(f"The query's {what} is not an object")
    return {str(key).lower(): item for key, item in value.items()}


def _list(value, what: str) -> list:
    if value is None:
        return []
    if not isinstance(value, list):
        raise QueryError(f"The query's {what} is not a list")
    return value


def _text(value, what: str) -> str:
    if value is None:
        return ""
    if not isinstance(value, str):
        raise QueryError(f"The query's {what} is not text")
    return value


def _identifier(text: str, what: str) -> str:
    if not IDENTIFIER.match(text):
        raise QueryError(f"The {what} '{text}' is not a plain name")
    return text


def _quote(name: str) -> str:
    return '"' + name + '"'  # only ever names that passed IDENTIFIER


def _column_aliases(outputs: list) -> list[str]:
    """The SQL names of the result columns: each output's own name, made unique by its position
    where an earlier one has it already (two aggregates of one field share the field's name). The
    reply names the columns as the client's query did; rows are read by position."""
    taken: set[str] = set()
    aliases = []
    for index, (name, _, _) in enumerate(outputs):
        alias = name if name.upper() not in taken else f"{name}:{index}"
        taken.add(alias.upper())
        aliases.append(alias)
    return aliases


def _literal(text: str):
    """The value of a quoted SQL text literal ('...' with '' inside), else None."""
    if len(text) >= 2 and text[0] == "'" and text[-1] == "'":
        inner = text[1:-1]
        if "'" not in inner.replace("''", ""):
            return inner.replace("''", "'")
    return None


@dataclass
class Source:
    """One table of the query under its alias-or-table name."""
    name: str  # the alias, or the table when there is none
    sql: str  # what FROM names: a table or a sub-select
    binds: list
    columns: dict  # upper-cased name -> (name, ClassColumn or None)
    data_class: DataClass | None = None  # for class tables

    def column(self, name: str) -> tuple[str, ClassColumn | None]:
        found = self.columns.get(name.upper())
        if found is None:
            raise QueryError(f"The table {self.name} has no column '{name}'")
        return found


@dataclass
class Statement:
    sql: str
    binds: list = field(default_factory=list)
    outputs: list = field(default_factory=list)  # (name, ClassColumn or None) per column
    sources: list = field(default_factory=list)


class QuerySQL:
    """Turns query documents into SQL over one storage, for one caller."""

    def __init__(self, caller: Caller) -> None:
        self.caller = caller
        self.catalogue = catalogue_of(caller.storage)
        # The groups of the grouped query whose having conditions are being read, else None.
        self._groups: list[str] | None = None
        # The fields the query sums, as the client named them: SQLite refuses a sum of whole
        # numbers that leaves the 64-bit range, and the refusal names them (overflow_error).
        self.sums: list[str] = []

    # --- tables

    def class_source(self, data_class: DataClass, name: str) -> Source:
        """The class's records and those of its derived classes, with its columns; the grantee
        class's records are the users and groups themselves."""
        names = [column.name for column in data_class.columns]
        columns = {column.name.upper(): (column.name, column) for column in data_class.columns}
        if data_class.name.upper() == GRANTEE_CLASS:
            return Source(name, f"({_grantee_rows(names)})", [], columns, data_class)
        listed = ", ".join(_quote(column) for column in names)
        tables = [candidate for candidate in self.catalogue.all()
                  if self._derives(candidate, data_class)]
        union = " UNION ALL ".join(f"SELECT {listed} FROM {_quote(table.table)}"
                                   for table in tables)
        return Source(name, f"({union})", [], columns, data_class)

    @staticmethod
    def _derives(candidate: DataClass, base: DataClass) -> bool:
        current = candidate
        while current is not None:
            if current is base:
                return True
            current = current.base
        return False

    def table_source(self, table: str, alias: str, first: bool, entry: dict,
                     scope: list[Source]) -> Source:
        _identifier(table, "table")
        name = _identifier(alias, "alias") if alias else table
        upper = table.upper()
        data_class = self.catalogue.get(table)
        if data_class is not None:
            if data_class.name == SYSTEM_CLASS and not self.caller.admin:
                raise QueryError(f"The table {table} may not be queried")
            return self.class_source(data_class, name)
        if upper.endswith("$V") or upper.endswith("$F"):
            owner = self.catalogue.get(table[:-2])
            if owner is not None and owner.is_document:
                files = upper.endswith("$F")
                wanted = _FILE_COLUMNS if files else _VERSION_COLUMNS
                listed = ", ".join(_quote(column) for column in wanted)
                sql = (f'(SELECT "RECORD_ID" AS "ID", {listed} FROM '
                       f'{_quote("files" if files else "versions")} WHERE "CLS" = ?)')
                columns = {column.upper(): (column, None) for column in ("ID", *wanted)}
                return Source(name, sql, [owner.name], columns)
        if not first and not alias:
            shape = self._security_shape(upper, entry, scope)
            if shape is not None:
                return shape
        raise QueryError(f"There is no table named '{table}' that a query may use")

    def _security_shape(self, upper: str, entry: dict, scope: list[Source]) -> Source | None:
        """V_RIGHTS, SYS$ACL and "<root>$A", checked against the one shape each is joined
        in; None when the name is none of them."""
        join = _text(entry.get("jointype"), "join type").lower()
        predicates = [(_text(p.get("bind"), "bind").lower(), _text(p.get("left"), "join"),
                       _text(p.get("right"), "join"))
                      for p in (_members(item, "join predicate")
                                for item in _list(entry.get("joinon"), "join predicates"))]
        first = scope[0] if scope else None
        if first is None or first.data_class is None:
            return None
        key = f"{first.name}.ID".upper()
        caller_literal = "'" + self.caller.id.replace("'", "''") + "'"

        def expect(expected_join: str, table: str, grantee_column: str | None) -> None:
            wanted = [("", f"{table}.ID", key)]
            if grantee_column:
                wanted.append(("and", f"{table}.{grantee_column}", None))
            got = [(bind, left.upper(), right if index and grantee_column else right.upper())
                   for index, (bind, left, right) in enumerate(predicates)]
            shape_ok = join == expected_join and len(got) == len(wanted) and all(
                g[0] == w[0] and g[1] == w[1].upper() and (w[2] is None or g[2] == w[2])
                for g, w in zip(got, wanted))
            if not shape_ok:
                raise QueryError(f"The table {table} may be joined only to give the record "
                                 "rights of the query's class")
            if grantee_column and got[1][2] != caller_literal:
                raise QueryError(f"The table {table} may be joined only for the caller's own "
                                 "rights")

        root = first.data_class.root
        if upper == RIGHTS_VIEW:
            expect("inner join", RIGHTS_VIEW, "GRANTEE")
            # A record's access list comes with its rights, for the "ACL" column that a
            # select of a class with security asks for.
            sql = (f'(SELECT "records"."ID" AS "ID", ? AS "GRANTEE", "acls"."ACL" AS "ACL" '
                   f'FROM {first.sql} AS "records" LEFT JOIN "acls" '
                   f'ON "acls"."RECORD_ID" = "records"."ID")')
            return Source(RIGHTS_VIEW, sql, [self.caller.id],
                          {"ID": ("ID", None), "GRANTEE": ("GRANTEE", None),
                           "ACL": ("ACL", None)})
        if upper == ACL_TABLE:
            expect("left outer join", ACL_TABLE, None)
            return Source(ACL_TABLE, '(SELECT "RECORD_ID" AS "ID", "ACL" FROM "acls")', [],
                          {"ID": ("ID", None), "ACL": ("ACL", None)})
        if upper == (root.name + "$A").upper() and root.monitors_access:
            table = root.name + "$A"
            expect("left outer join", table, "ACSUSR")
            columns = {name: (name, None) for name in ("ID", "ACSUSR", "ACSDAT", "ACSSTAT")}
            return Source(table, _quote(root.access_table), [], columns)
        return None

    # --- names

    def reference(self, text: str, scope: list[Source]) -> tuple[str, ClassColumn | None]:
        """A column reference ("alias.column" or a column that one table of the scope has)
        as SQL, with the column's type when it is a class column."""
        parts = text.split(".")
        if len(parts) == 2:
            table, name = (part.strip() for part in parts)
            source = self.source(table, scope)
            real, column = source.column(_identifier(name, "column"))
            return f"{_quote(source.name)}.{_quote(real)}", column
        if len(parts) == 1:
            name = _identifier(text.strip(), "column")
            owners = [source for source in scope if name.upper() in source.columns]
            if len(owners) != 1:
                raise QueryError(f"The column '{name}' is "
                                 + ("in no table of the query" if not owners else
                                    "in more than one table of the query; name its table"))
            real, column = owners[0].column(name)
            return f"{_quote(owners[0].name)}.{_quote(real)}", column
        raise QueryError(f"'{text}' is not a column reference")

    @staticmethod
    def source(name: str, scope: list[Source]) -> Source:
        for source in reversed(scope):  # the innermost query's tables first
            if source.name.upper() == name.upper():
                return source
        raise QueryError(f"There is no table or alias '{name}' in the query")

    # --- select

    def select(self, document, depth: int = 0, outer: list[Source] | None = None,
               exists: bool = False, keys: bool = False) -> Statement:
        """The select of a query document; with exists its one column is 1, with keys the
        class and ID of its first table's records (each once)."""
        if depth > MAX_DEPTH:
            raise QueryError(f"The query nests deeper than {MAX_DEPTH} levels")
        query = _members(document, "document")
        if query.get("sql"):
            raise QueryError("The stand-in runs no query defined by SQL text")
        statement = Statement("")
        scope = list(outer or [])
        local: list[Source] = []
        from_parts: list[str] = []
        join_binds: list = []
        for index, item in enumerate(_list(query.get("from"), "from")):
            entry = _members(item, "from entry")
            source = self.table_source(_text(entry.get("table"), "table"),
                                       _text(entry.get("alias"), "alias"), index == 0, entry,
                                       local)
            if any(known.name.upper() == source.name.upper() for known in local):
                raise QueryError(f"The query names {source.name} twice")
            local.append(source)
            scope.append(source)
            text = f"{source.sql} AS {_quote(source.name)}"
            if index == 0:
                from_parts.append(text)
                join_binds.extend(source.binds)
                continue
            join = _text(entry.get("jointype"), "join type").lower() or "cross join"
            if join not in JOIN_TYPES:
                raise QueryError(f"'{join}' is not a join type")
            predicates = _list(entry.get("joinon"), "join predicates")
            condition = self.join_condition(predicates, scope)
            join_binds.extend(source.binds)
            join_binds.extend(condition[1])
            from_parts.append(f"{JOIN_TYPES[join]} {text}"
                              + (f" ON {condition[0]}" if condition[0] else ""))
        if not local:
            raise QueryError("The query names no table")
        statement.sources = local
        if keys:
            first = _quote(local[0].name)
            if local[0].data_class is None:
                raise QueryError("A change must select the records of a data class")
            outputs = [("CLS", f'{first}."CLS"', None), ("ID", f'{first}."ID"', None)]
        else:
            outputs = self.outputs(query, scope, local, exists)
        distinct = "DISTINCT " if keys or query.get("distinct") is True else ""
        statement.outputs = [(name, column) for name, _, column in outputs]
        columns = ", ".join(f"{sql} AS {_quote(alias)}"
                            for alias, (_, sql, _) in zip(_column_aliases(outputs), outputs))
        sql = f"SELECT {distinct}{columns} FROM {' '.join(from_parts)}"
        binds = list(join_binds)
        where_binds: list = []
        where = self.where(_list(query.get("where"), "where"), scope, depth, where_binds)
        rights = " AND ".join(f'({_quote(s.name)}."ID" IS NULL OR '
                              f'orv_visible({_quote(s.name)}."CLS", {_quote(s.name)}."ID"))'
                              for s in local if s.data_class is not None)
        conditions = [part for part in (f"({where})" if where else "", rights) if part]
        if conditions:
            sql += " WHERE " + " AND ".join(conditions)
            binds.extend(where_binds)
        groups = [self.reference(_text(_members(g, "group").get("field"), "group"), scope)[0]
                  for g in _list(query.get("group"), "group")]
        # Without groups an aggregate reads the rows as one group only where the select is of
        # aggregates; beside plain columns it has no group to read.
        aggregated = bool(groups) or (not exists and any(
            _text(_members(item, "field").get("aggr"), "aggregate")
            for item in _list(query.get("fields"), "fields")))
        if groups:
            sql += " GROUP BY " + ", ".join(groups)
        having = query.get("having")
        if having is not None:
            having_binds: list = []
            outer_groups, self._groups = self._groups, groups or None
            try:
                text = self.where(_list(_members(having, "having").get("items"), "having"),
                                  scope, depth, having_binds, aggregates=True)
            finally:
                self._groups = outer_groups
            if text and not aggregated:
                raise QueryError("A having condition compares the aggregates of groups: group "
                                 "the rows by a field, or select aggregates only")
            if text:
                sql += f" HAVING {text}"
                binds.extend(having_binds)
        orders = []
        for item in _list(query.get("order"), "order"):
            members = _members(item, "order")
            direction = _text(members.get("sort"), "sort").lower() or "asc"
            if direction not in ("asc", "desc"):
                raise QueryError(f"The sort direction '{direction}' is neither asc nor desc")
            field = _text(members.get("field"), "order")
            term = self.aggregate(field, scope)
            if term and not aggregated:
                raise QueryError(f"The order by {field} sorts by an aggregate of groups: group "
                                 "the rows by a field, or select aggregates only")
            term = term or self.reference(field, scope)[0]
            orders.append(f"{term} {direction.upper()}")
        if orders:
            sql += " ORDER BY " + ", ".join(orders)
        limit, offset = (self._count(query.get(key), key) for key in ("limit", "offset"))
        if limit or offset:
            sql += " LIMIT ? OFFSET ?"
            binds.extend([limit or -1, offset])
        statement.sql, statement.binds = sql, binds
        return statement

    @staticmethod
    def _count(value, what: str) -> int:
        if value is None:
            return 0
        if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value < 2**31:
            raise QueryError(f"The query's {what} is not a whole number from 0")
        return value

    def outputs(self, query: dict, scope: list[Source], local: list[Source],
                exists: bool) -> list[tuple[str, str, ClassColumn | None]]:
        if exists:
            return [("X", "1", None)]
        fields = _list(query.get("fields"), "fields")
        if not fields:  # every column of the first table
            first = local[0]
            return [(real, f"{_quote(first.name)}.{_quote(real)}", column)
                    for real, column in first.columns.values()]
        outputs = []
        for item in fields:
            members = _members(item, "field")
            table = _text(members.get("table"), "field's table")
            name = _text(members.get("name"), "field's name")
            aggregate = _text(members.get("aggr"), "aggregate").upper()
            alias = _text(members.get("alias"), "field's alias") or name
            if aggregate and aggregate not in AGGREGATES:
                raise QueryError(f"'{aggregate}' is not one of {', '.join(AGGREGATES)}")
            if name == "*" and aggregate == "COUNT":
                sql, column = "*", None
            else:
                sql, column = self.reference(f"{table}.{name}" if table else name, scope)
            _identifier(alias if alias != "*" else "", "column alias")
            if aggregate:
                column = column if aggregate in ("MIN", "MAX") else None
                sql = f"{aggregate}({sql})"
                if aggregate == "SUM":
                    self._sum_of(f"{table}.{name}" if table else name)
            outputs.append((alias, sql, column))
        return outputs

    def join_condition(self, predicates: list, scope: list[Source]) -> tuple[str, list]:
        text, binds = "", []
        for index, item in enumerate(predicates):
            members = _members(item, "join predicate")
            connector, negation = self._connector(members.get("bind"), index == 0)
            left = self.reference(_text(members.get("left"), "join"), scope)[0]
            right_text = _text(members.get("right"), "join").strip()
            literal = _literal(right_text)
            if literal is not None:
                right = "?"
                binds.append(literal)
            elif re.fullmatch(r"-?\d+(\.\d+)?", right_text):
                right = "?"
                binds.append(float(right_text) if "." in right_text else int(right_text))
            else:
                right = self.reference(right_text, scope)[0]
            text += f"{' ' + connector + ' ' if connector else ''}{negation}{left} = {right}"
        return text, binds

    @staticmethod
    def _connector(bind, first: bool) -> tuple[str, str]:
        text = _text(bind, "bind").lower()
        if text not in _CONNECTORS:
            raise QueryError(f"'{text}' is not a bind word")
        connector, negation = _CONNECTORS[text]
        if first:
            return "", negation
        return connector or "AND", negation

    # --- where and having

    def where(self, nodes: list, scope: list[Source], depth: int, binds: list,
              aggregates: bool = False) -> str:
        if depth > MAX_DEPTH:
            raise QueryError(f"The query nests deeper than {MAX_DEPTH} levels")
        text = ""
        for index, item in enumerate(nodes):
            members = _members(item, "where node")
            connector, negation = self._connector(members.get("bind"), index == 0)
            if "items" in members and members.get("items") is not None:
                inner = self.where(_list(members["items"], "bracket"), scope, depth + 1, binds,
                                   aggregates)
                if not inner:
                    # A bracket of nothing would hold for every row (and negated for none).
                    raise QueryError("A bracket of the where holds no condition")
                part = f"({inner})"
            elif members.get("hasexists"):
                sub = self.select(members.get("exists"), depth + 1, scope, exists=True)
                binds.extend(sub.binds)
                part = f"EXISTS ({sub.sql})"
            else:
                # Bracketed, as record reads do: a condition made of several tests (a text's
                # IsNull is "IS NULL OR = ''") stays one operand of the NOT, AND or OR before it.
                part = f"({self.condition(members, scope, binds, aggregates)})"
            text += f"{' ' + connector + ' ' if connector else ''}{negation}{part}"
        return text

    def aggregate(self, text: str, scope: list[Source]) -> str | None:
        """The SQL of an aggregate over a column ("SUM(T.QTY)", "COUNT(*)"), as having
        conditions and orders name one; None for a text that calls no function."""
        call = _AGGREGATE_CALL.match(text)
        if not call:
            return None
        function, argument = call.group(1).upper(), call.group(2)
        if function not in AGGREGATES or (argument == "*" and function != "COUNT"):
            raise QueryError(f"'{text}' is not an aggregate of a column")
        inner = "*" if argument == "*" else self.reference(argument, scope)[0]
        if function == "SUM":
            self._sum_of(argument)
        return f"{function}({inner})"

    def _sum_of(self, name: str) -> None:
        if name not in self.sums:
            self.sums.append(name)

    def overflow_error(self) -> QueryError:
        """The refusal of a query whose SUM left the 64-bit range of whole numbers on the way
        (SQLite adds in row order and gives no sum once the running total left it): the whole
        statement stops, so a grouped query is refused also for the groups whose sums fit."""
        named = " or ".join(f"SUM of {name}" for name in self.sums)
        return QueryError(f"The {named} cannot be answered: adding up the values leaves the "
                          "64-bit integer range (-9223372036854775808 to 9223372036854775807)")

    def aggregate_column(self, text: str, scope: list[Source]) -> ClassColumn | None:
        """What the values an aggregate is compared with are read as: those of its column for
        MIN and MAX, numbers for COUNT, SUM and AVG (AGGREGATE_NUMBER). The client sends a
        double as its text: compared as it came, a text would sort after every number."""
        call = _AGGREGATE_CALL.match(text)
        function, argument = call.group(1).upper(), call.group(2)
        if function in ("MIN", "MAX"):
            return None if argument == "*" else self.reference(argument, scope)[1]
        return AGGREGATE_NUMBER

    def condition(self, members: dict, scope: list[Source], binds: list,
                  aggregates: bool) -> str:
        table = _text(members.get("table"), "table")
        name = _text(members.get("field"), "field")
        aggregate = self.aggregate(name, scope) if aggregates and not table else None
        if aggregate:
            left, column = aggregate, self.aggregate_column(name, scope)
        else:
            left, column = self.reference(f"{table}.{name}" if table else name, scope)
            if aggregates and self._groups is not None and left not in self._groups:
                raise QueryError(f"The having condition on {name} compares a column that is "
                                 "neither grouped nor aggregated: group by it or compare an "
                                 "aggregate of it")
        operator = operator_of(_text(members.get("condition"), "condition"))
        if operator in ("(", ")"):
            raise QueryError("A bracket is a node with items, not an operator")
        flags = self._flags(members.get("flags"))
        variant = json_to_variant(members.get("value"))
        if "field" in flags:
            other = _text(variant.value, "field value")
            right = (self.aggregate(other, scope) if aggregates else None) or \
                self.reference(other, scope)[0]
            if operator not in _COMPARISONS and operator not in ("like",):
                raise QueryError(f"The condition '{operator}' does not compare with a column")
            return f"{left} {_COMPARISONS.get(operator, 'LIKE')} {right}"
        # Only texts have a case; other columns compare as they are.
        insensitive = "caseinsensitive" in flags and column is not None and \
            column.kind == "text"
        if operator in ("null", "not null"):
            # A null test compares with no value: one given with it is ignored.
            return null_test(left, column is not None and column.kind == "text",
                             operator == "null")
        values = self._values(variant, column, name)

        take, exactly = value_takers(values, operator, name, QueryError)

        def mark(value) -> str:
            binds.append(value)
            return f"{FOLD_FUNCTION}(?)" if insensitive else "?"

        listed = bool(variant.vt & 0x2000) and isinstance(variant.value, list)
        if listed and (operator in _COMPARISONS or operator == "like" or operator in _PATTERNS):
            # Taking one item of the list would answer a question nobody asked.
            raise QueryError(f"The condition '{operator}' on {name} takes one value, not a list")
        compared = f"{FOLD_FUNCTION}({left})" if insensitive else left
        if column is not None and column is not AGGREGATE_NUMBER and column.kind == "boolean" \
                and not aggregate:
            # A Boolean never set reads false: it compares as false too, so that the rows
            # Equal false (NotEqual true) finds are those that read false.
            compared = f"COALESCE({left}, 0)"
        if operator in _COMPARISONS:
            value = take(1)[0]
            empty = empty_comparison(left, column.kind if column else "", operator, binds) \
                if value is None else None
            if empty:
                return empty
            if value is None:
                # Ordered against nothing, a comparison would hold for no row.
                raise QueryError(f"The condition '{operator}' on {name} takes a value, not none")
            return f"{compared} {_COMPARISONS[operator]} {mark(value)}"
        if operator == "in":
            if not values:
                # An empty list holds for no row, and negated for every row.
                raise QueryError(f"The condition 'in' on {name} takes a value or a list of "
                                 "values, not an empty list")
            return f"{compared} IN ({', '.join(mark(v) for v in values)})"
        if operator == "between":
            low, high = exactly(2)
            return f"{compared} BETWEEN {mark(low)} AND {mark(high)}"
        if operator == "like" or operator in _PATTERNS:
            if take(1)[0] is None:
                # A pattern of nothing would match every text.
                raise QueryError(f"The condition '{operator}' on {name} takes a value, not none")
            pattern, escape = like_pattern(operator, take(1)[0], name)
            if column is not None and column is not AGGREGATE_NUMBER and column.kind == "text":
                # A stored text is matched whole, past a NUL it holds.
                escape_char = "\\" if escape else ""
                return f"{LIKE_FUNCTION}({compared}, {mark(pattern)}, {mark(escape_char)}) = 1"
            return f"{compared} LIKE {mark(pattern)}{escape}"
        if operator in _RANGES or operator in ("last n days", "next n days"):
            low, high = take(2)
            if len(values) > 2 and values[2] is not None and operator.endswith("n days"):
                days = float(values[2])
                low, high = (low - days, high) if operator.startswith("last") else \
                    (low, high + days)
            binds.extend([low, high])
            return f"({left} >= ? AND {left} < ?)"
        if operator in ("until today", "until now"):
            binds.append(take(1)[-1])
            return f"{left} < ?"
        if operator in ("from today", "from now"):
            binds.append(take(1)[0])
            return f"{left} >= ?"
        if operator == "user":
            binds.append(self.caller.id)
            return f"{left} = ?"
        raise QueryError(f"Unknown condition operator '{operator}'")

    @staticmethod
    def _flags(value) -> set[str]:
        text = _text(value, "flags").strip()
        if not text:
            return set()
        if not (text.startswith("[") and text.endswith("]")):
            raise QueryError(f"'{text}' is not a set of flags")
        flags = {part.strip().lower() for part in text[1:-1].split(",") if part.strip()}
        unknown = flags - _FLAGS
        if unknown:
            raise QueryError(f"'{sorted(unknown)[0]}' is not a condition flag")
        return flags

    @staticmethod
    def _values(variant, column: ClassColumn | None, name: str) -> list:
        items = variant.value if variant.vt & 0x2000 and isinstance(variant.value, list) \
            else [variant]
        values = []
        for item in items:
            if not hasattr(item, "vt"):  # a raw array's plain items
                values.append(item)
                continue
            if column is None:
                values.append(item.value)
                continue
            if column is AGGREGATE_NUMBER:
                values.append(_aggregate_number(item.value, name))
            else:
                try:
                    values.append(to_compared(column, item, f"the value of {name}"))
                except ValueError as error:
                    raise QueryError(str(error)) from error
            if is_nan(values[-1]):
                raise QueryError(f"The value of {name} is NaN, which compares with no value")
        return values


# --- the requests --------------------------------------------------------------------------

def _grantee_rows(names: list[str]) -> str:
    """The grantees table as rows of the grantee class: the class's columns that the table
    has (never the password hash), the class's name as "CLS", NULL for the others."""
    stored = {column.name.upper() for column in SCHEMA["grantees"].columns} - {"PWD_HASH"}

    def column_of(name: str) -> str:
        if name.upper() in stored:
            return _quote(name)
        value = f"'{GRANTEE_CLASS}'" if name.upper() == "CLS" else "NULL"
        return f"{value} AS {_quote(name)}"
    return f"SELECT {', '.join(column_of(name) for name in names)} FROM {_quote('grantees')}"


def _document(context: RequestContext, key: str):
    param = context.params.find(key)
    if param is None or not param.present or param.raw in (None, ""):
        raise ServerError(f"Mandatory parameter {key} is missing", method=context.request.path)
    raw = param.raw
    if isinstance(raw, str):
        try:
            raw = json.loads(raw)
        except ValueError as error:
            raise ServerError(f"{key} is not a query document", method=context.request.path) \
                from error
    return raw


def _storages(context: RequestContext) -> list[str]:
    param = context.params.find("storage")
    raw = param.raw if param is not None and param.present else None
    if isinstance(raw, dict):
        raw = json_to_variant(raw).value
    names = [getattr(item, "value", item) for item in (raw if isinstance(raw, list) else
                                                       [raw] if raw else [])]
    storage_names = [name for name in names if isinstance(name, str)]
    if len(storage_names) != len(names):
        raise ServerError("storage is not a list of storage names", method=context.request.path)
    for name in storage_names:
        if name.upper() != "MAIN":
            raise ServerError(f"There is no storage named '{name}'", method=context.request.path)
    return storage_names or ["MAIN"]


def _run(context: RequestContext, work):
    """Runs work(builder) with the caller's rights bound for the SQL function; query errors
    name the request."""
    caller = Caller(context)
    builder = QuerySQL(caller)
    _current.caller = caller
    try:
        return work(builder)
    except QueryError as error:
        raise ServerError(error.description, method=context.request.path) from error
    except sqlite3.OperationalError as error:
        # The one failure of running built SQL that the client's query causes: a SUM of whole
        # numbers beyond 64 bits (SQLite's own text names no column).
        if str(error) != "integer overflow" or not builder.sums:
            raise
        raise ServerError(builder.overflow_error().description,
                          method=context.request.path) from error
    finally:
        _current.caller = None


def _table(statement: Statement, rows: list[dict]) -> TData:
    names = [name for name, _ in statement.outputs]
    records = []
    for row in rows:
        values = list(row.values())
        records.append([to_variant(column, value) if column is not None else from_python(value)
                        for (_, column), value in zip(statement.outputs, values)])
    return TData(names, records, "MAIN")


@handles("/record/query/select")
def query_select(context: RequestContext) -> Reply:
    document = _document(context, "select")
    storages = _storages(context)
    many = context.params.find("selectMany")

    def work(builder: QuerySQL) -> Reply:
        statement = builder.select(document)
        table = _table(statement, builder.caller.storage.execute(statement.sql, statement.binds))
        reply = success()
        wants_many = many is not None and many.variant.value is True
        reply.tables = [table] * (len(storages) if wants_many else 1)
        return reply
    return _run(context, work)


@handles("/record/query/exists")
def query_exists(context: RequestContext) -> Reply:
    document = _document(context, "select")
    _storages(context)

    def work(builder: QuerySQL) -> Reply:
        statement = builder.select(document, exists=True)
        rows = builder.caller.storage.execute(f"SELECT EXISTS ({statement.sql}) AS X",
                                              statement.binds)
        return success(("exists", bool(rows[0]["X"])))
    return _run(context, work)


def _chain_values(builder: QuerySQL, document: dict, path: str) -> tuple[DataClass, dict]:
    """The class a write goes to and its values by column: the tables must be classes of the
    chain of the query's first table, the most derived of them taking the record."""
    query = _members(document, "document")
    if query.get("sql"):
        raise QueryError("The stand-in runs no query defined by SQL text")
    tables = [_members(item, "table entry") for item in _list(query.get("tables"), "tables")]
    if not tables:
        raise QueryError("The query names no table to change")
    classes = []
    for entry in tables:
        name = _identifier(_text(entry.get("table"), "table"), "table")
        data_class = builder.catalogue.get(name)
        if data_class is None or data_class.name == SYSTEM_CLASS:
            raise QueryError(f"The table '{name}' is not a data class that a query may change")
        classes.append(data_class)
    target = max(classes, key=lambda c: len(_chain(c)))
    if any(c not in _chain(target) for c in classes):
        raise QueryError("The tables of a change must be classes of one class chain")
    values: dict = {}
    for entry, data_class in zip(tables, classes):
        for item in _list(entry.get("values"), "values"):
            members = _members(item, "value")
            name = _text(members.get("name"), "value's name")
            column = data_class.column(name) if IDENTIFIER.match(name) else None
            if column is None:
                raise QueryError(f"The class {data_class.name} has no field '{name}'")
            variant = json_to_variant(members.get("value"))
            if variant.vt == 0:  # unassigned: the statement lists the column only
                values.setdefault(column.name, None)
                continue
            try:
                values.setdefault(column.name, to_stored(column, variant, name))
            except ValueError as error:
                raise QueryError(str(error)) from error
    return target, values


def _chain(data_class: DataClass) -> list[DataClass]:
    chain = []
    current = data_class
    while current is not None:
        chain.append(current)
        current = current.base
    return chain


def _affected(builder: QuerySQL, document: dict, target: DataClass) -> list[tuple[DataClass,
                                                                                   str]]:
    """The (class, ID) of every record a change selects: the rows of the query's first table
    that its where tree matches and the caller sees."""
    statement = builder.select(document, keys=True)
    first = statement.sources[0]
    if first.data_class not in _chain(target) and target not in _chain(first.data_class):
        raise QueryError("A change must select the records of its own class chain")
    sql = statement.sql
    rows = builder.caller.storage.execute(sql, statement.binds)
    result = []
    for row in rows:
        data_class = builder.catalogue.get(row["CLS"] or "")
        if data_class is not None and target in _chain(data_class):
            result.append((data_class, row["ID"]))
    return result


@handles("/record/query/insert")
def query_insert(context: RequestContext) -> Reply:
    document = _document(context, "insert")
    _storages(context)

    def work(builder: QuerySQL) -> Reply:
        target, values = _chain_values(builder, document, context.request.path)
        builder.caller.require(target, "", CREATE)
        record_id = values.get("ID") or ""
        if record_id:
            if not re.fullmatch(r"[0-9A-Fa-f]{32}", str(record_id)):
                raise QueryError("A record ID is 32 hexadecimal digits")
        values.pop("CLS", None)
        values["ID"] = str(record_id).upper() if record_id else None
        storage = builder.caller.storage
        with storage.locked():
            if values["ID"] and storage.select(target.table, {"ID": values["ID"]}):
                raise QueryError(f"The record {values['ID']} exists already")
            values["ID"] = values["ID"] or new_id()
            insert_record(storage, target, values, builder.caller.id)
        return success()
    return _run(context, work)


@handles("/record/query/update")
def query_update(context: RequestContext) -> Reply:
    document = _document(context, "update")
    _storages(context)

    def work(builder: QuerySQL) -> Reply:
        target, values = _chain_values(builder, document, context.request.path)
        values.pop("ID", None)  # the key selects; it is never changed
        for fixed in ("CLS", "CUSR", "CDAT"):
            if fixed in values:
                raise QueryError(f"The column {fixed} cannot be changed")
        storage = builder.caller.storage
        with storage.locked():
            affected = _affected(builder, document, target)
            for data_class, record_id in affected:
                builder.caller.require(data_class, record_id, CHANGE)
            for data_class, record_id in affected:
                storage.update(data_class.table, {**values, "MUSR": builder.caller.id,
                                                  "MDAT": now_days()}, {"ID": record_id})
        return success(("count", len(affected)))
    return _run(context, work)


@handles("/record/query/delete")
def query_delete(context: RequestContext) -> Reply:
    document = _document(context, "delete")
    _storages(context)

    def work(builder: QuerySQL) -> Reply:
        query = _members(document, "document")
        first = _list(query.get("from"), "from")
        target = builder.catalogue.get(_text(_members(first[0], "from entry").get("table"),
                                             "table")) if first else None
        if target is None:
            raise QueryError("A delete must name the data class whose records go")
        storage = builder.caller.storage
        with storage.locked():
            affected = _affected(builder, document, target)
            for data_class, record_id in affected:
                builder.caller.require(data_class, record_id, DELETE)
            for data_class, record_id in affected:
                remove_record(storage, data_class, record_id)
        return success(("count", len(affected)))
    return _run(context, work)


@handles("/record/query/sqls")
def query_sqls(context: RequestContext) -> Reply:
    """The statements the stand-in would run for the query: its select, and an insert, an
    update and a delete per class table that carries values."""
    document = _document(context, "sqls")
    _storages(context)

    def work(builder: QuerySQL) -> Reply:
        query = _members(document, "document")
        select = builder.select(query).sql if query.get("from") else ""
        inserts, updates, deletes = [], [], []
        for item in _list(query.get("tables"), "tables"):
            entry = _members(item, "table entry")
            name = _identifier(_text(entry.get("table"), "table"), "table")
            data_class = builder.catalogue.get(name)
            if data_class is None:
                raise QueryError(f"The table '{name}' is not a data class")
            columns = []
            for value in _list(entry.get("values"), "values"):
                column = data_class.column(_text(_members(value, "value").get("name"), "name"))
                if column is None:
                    raise QueryError(f"The class {data_class.name} has no such field")
                columns.append(column.name)
            table = _quote(data_class.table)
            listed = ", ".join(_quote(column) for column in ["ID", *columns])
            marks = ", ".join("?" for _ in ["ID", *columns])
            inserts.append(f"INSERT INTO {table} ({listed}) VALUES ({marks})")
            sets = ", ".join(f"{_quote(column)} = ?" for column in columns)
            if sets:
                updates.append(f'UPDATE {table} SET {sets} WHERE "ID" = ?')
            deletes.append(f'DELETE FROM {table} WHERE "ID" = ?')
        return success(("sqls_select", select), ("sqls_inserts", inserts),
                       ("sqls_updates", updates), ("sqls_deletes", deletes))
    return _run(context, work)

