"""Conditions and sortings of record reads as SQL, built only from a class's own column names.

A condition is the client's list of items: {"bind", "operator", "field", "params",
"subCondition", "caseIns", ...}. Operators are the words of the client's operator table (or its
symbols); binds are "", "and", "and not", "or" and "or not"; a bracket item ("(") holds a
nested condition. Each item's values are its own parameters, taken by position, never by name:
two items on one field may carry parameters of the same name. Relative date items carry their
low and high bounds first (a third value is n of "last n days" and "next n days"); "until" and
"from" items carry their one bound; "user" compares with the caller's ID.

Every value is bound; a field, operator, bind or sort direction that is not one of these is a
ServerError, so nothing a client sends becomes SQL text.
"""

from __future__ import annotations

import functools
import json
import math
import re

from .classes import DataClass
from .errors import ServerError
from .json_values import json_to_variant

_SYMBOLS = {"=": "equal", "!=": "not equal", ">": "greater than", "<": "less than",
            ">=": "greater than or equal"}
_WORDS = {
    "equal", "not equal", "greater than", "less than", "greater than or equal",
    "less than or equal", "in", "between", "containing", "like", "starts with", "ends with",
    "yesterday", "today", "tomorrow", "last week", "last month", "last year", "this week",
    "this month", "this year", "next week", "next month", "next year", "last n days",
    "next n days", "until today", "from today", "until now", "from now",
}
_ALIASES = {"is null": "null", "null": "null", "is not null": "not null", "not null": "not null",
            "user": "user", "current user": "user"}
_COMPARISONS = {"equal": "=", "not equal": "<>", "greater than": ">", "less than": "<",
                "greater than or equal": ">=", "less than or equal": "<="}
_RANGES = {"yesterday", "today", "tomorrow", "last week", "last month", "last year",
           "this week", "this month", "this year", "next week", "next month", "next year"}
_PATTERNS = {"containing": ("%", "%"), "starts with": ("", "%"), "ends with": ("%", "")}
_BINDS = {"": "", "and": "AND", "and not": "AND NOT", "or": "OR", "or not": "OR NOT"}
MAX_DEPTH = 32

# The SQL function that folds the case of texts compared case-insensitively. SQLite's own lower()
# folds ASCII letters only; this folds every letter Unicode gives a case ("ÉCOLE" finds "école").
FOLD_FUNCTION = "orv_fold"


def fold_case(value):
    """SQL function: a text in its case-folded form; other values as they are."""
    return value.casefold() if isinstance(value, str) else value


# The SQL function that matches a text with a LIKE pattern. SQLite's own LIKE reads a text only
# up to a NUL character, so "nul\0tail" would not end with "tail"; this compares the whole text.
LIKE_FUNCTION = "orv_like"


@functools.lru_cache(maxsize=256)
def _like_expression(pattern: str, escape: str) -> re.Pattern:
    parts = []
    index = 0
    while index < len(pattern):
        char = pattern[index]
        if escape and char == escape and index + 1 < len(pattern):
            index += 1
            parts.append(re.escape(pattern[index]))
        elif char == "%":
            parts.append(".*")
        elif char == "_":
            parts.append(".")
        else:
            parts.append(re.escape(char))
        index += 1
    return re.compile("".join(parts), re.DOTALL)


def like_match(text, pattern, escape):
    """SQL function: whether the whole text matches the LIKE pattern (case-sensitive, as the
    storage's LIKE is; `escape` the pattern's escape character or ''); NULL for no text.
    Only text columns are matched here: others keep SQLite's LIKE and its texts of numbers."""
    if not isinstance(text, str) or pattern is None:
        return None
    return 1 if _like_expression(str(pattern), escape or "").fullmatch(text) else 0


def is_nan(value) -> bool:
    """Whether a condition's value is NaN, which SQLite binds as NULL: compared with it, a row
    would match nothing (or, negated, everything) for a question nobody asked."""
    return isinstance(value, float) and math.isnan(value)


def value_takers(values: list, operator: str, name: str, error=ServerError):
    """take(count) and exactly(count): a condition's first count values, raising error when
    fewer are given, and, for exactly, when more are (a value beyond those the operator
    compares with would be dropped: the condition would answer a question nobody asked)."""
    def take(count: int) -> list:
        if len(values) < count:
            raise error(f"The condition '{operator}' on {name} needs {count} "
                        f"value{'s' if count > 1 else ''}")
        return values[:count]

    def exactly(count: int) -> list:
        if len(values) > count:
            raise error(f"The condition '{operator}' on {name} takes "
                        f"{'one value' if count == 1 else 'two values'}, not {len(values)}")
        return take(count)

    return take, exactly


def like_pattern(operator: str, value, field: str) -> tuple:
    """The LIKE pattern of a "like", "containing", "starts with" or "ends with" condition and
    the ESCAPE clause that goes after it. SQLite reads a pattern only up to a NUL character, so
    one holding a NUL would match whatever its start matches (every row, when it starts with
    the NUL): such a value is refused."""
    if isinstance(value, str) and "\0" in value:
        raise ServerError(f"The value of the condition '{operator}' on {field} holds a NUL "
                          "character, which a pattern cannot hold")
    if operator == "like":
        return value, ""
    before, after = _PATTERNS[operator]
    text = str(value or "")
    escaped = text.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")
    return before + escaped + after, " ESCAPE '\\'"


def null_test(column_sql: str, text: bool, null: bool) -> str:
    """The SQL of IsNull (null=True) or IsNotNull on a column: a text counts as null when it is
    NULL or empty, in record reads and in queries alike."""
    if null:
        return f"{column_sql} IS NULL" + (f" OR {column_sql} = ''" if text else "")
    return f"{column_sql} IS NOT NULL" + (f" AND {column_sql} <> ''" if text else "")


def empty_comparison(column_sql: str, kind: str, operator: str, binds: list) -> str | None:
    """The SQL of a comparison with no value, or None where SQL's own answer (no row) stands.
    The client sends its empty date (1899-12-30 00:00, day 0) as null and stores it so: on a
    date-time column an empty value counts as day 0. On other columns Equal asks for the rows
    with no value and NotEqual for those with one, as IsNull and IsNotNull do."""
    if kind == "date":
        binds.append(0.0)
        return f"COALESCE({column_sql}, 0.0) {_COMPARISONS[operator]} ?"
    if operator in ("equal", "not equal"):
        return null_test(column_sql, kind == "text", operator == "equal")
    return None


def operator_of(text: str) -> str:
    """The operator a word or symbol names; ServerError for anything else."""
    if text in ("(", ")"):
        return text
    if text == "":
        return "equal"
    if text in _SYMBOLS:
        return _SYMBOLS[text]
    word = text.lower()
    if word in _WORDS:
        return word
    if word in _ALIASES:
        return _ALIASES[word]
    raise ServerError(f"Unknown condition operator '{text}'")


def _members(item) -> dict:
    if not isinstance(item, dict):
        raise ServerError("A condition item is not an object")
    return {key.lower(): value for key, value in item.items()}


def _items(value, what: str) -> list:
    if value is None:
        return []
    if isinstance(value, str):
        try:
            value = json.loads(value) if value.strip() else []
        except ValueError as error:
            raise ServerError(f"The {what} is not JSON text") from error
    if not isinstance(value, list):
        raise ServerError(f"The {what} is not a list")
    return value


class ConditionSQL:
    """Turns one condition into a WHERE text and its bound values."""

    def __init__(self, data_class: DataClass, caller_id: str, alias: str = "") -> None:
        self.data_class = data_class
        self.caller_id = caller_id
        self.prefix = f"{alias}." if alias else ""
        self.binds: list = []

    def where(self, condition) -> str:
        text = self._group(_items(condition, "condition"), 0)
        return text or "1 = 1"

    def _group(self, items: list, depth: int) -> str:
        if depth > MAX_DEPTH:
            raise ServerError("The condition's brackets are nested too deep")
        parts: list[str] = []
        for item in items:
            members = _members(item)
            bind = members.get("bind", "") or ""
            if not isinstance(bind, str) or bind.lower() not in _BINDS:
                raise ServerError(f"Unknown condition bind '{bind}'")
            operator = operator_of(str(members.get("operator", "") or ""))
            if operator == ")":
                raise ServerError("A closing bracket is not a condition item")
            if operator == "(":
                inner = self._group(_items(members.get("subcondition"), "sub-condition"),
                                    depth + 1)
                if not inner:
                    continue
                expression = f"({inner})"
            else:
                expression = f"({self._item(members, operator)})"
            joiner = _BINDS[bind.lower()]
            if not parts:
                parts.append(f"NOT {expression}" if joiner.endswith("NOT") else expression)
            else:
                parts.append(f"{joiner or 'AND'} {expression}")
        return " ".join(parts)

    def _item(self, members: dict, operator: str) -> str:
        field = members.get("field", "")
        if isinstance(field, str) and "." in field:
            # "CLASS.FIELD" names a field of the class read.
            owner, _, name = field.partition(".")
            if owner.upper() == self.data_class.name.upper():
                field = name
        column = self.data_class.column(field) if isinstance(field, str) else None
        if column is None:
            raise ServerError(f"The class {self.data_class.name} has no field '{field}'")
        quoted = f'{self.prefix}"{column.name}"'
        case_insensitive = members.get("caseins") is True and column.kind == "text"
        if operator in ("null", "not null"):
            # A null test compares with no value: one given with it is ignored.
            return null_test(quoted, column.kind == "text", operator == "null")
        # Every value of every parameter, a list's items each: an In list may come as several
        # parameters or as one that holds the list.
        values = [value for param in _items(members.get("params"), "parameter list")
                  for value in self._values(column, param, field)]

        take, exactly = value_takers(values, operator, column.name)

        def left() -> str:
            return f"{FOLD_FUNCTION}({quoted})" if case_insensitive else quoted

        def mark(value) -> str:
            self.binds.append(value)
            return f"{FOLD_FUNCTION}(?)" if case_insensitive else "?"

        if operator in _COMPARISONS:
            value = exactly(1)[0]
            empty = empty_comparison(quoted, column.kind, operator, self.binds) \
                if value is None else None
            if empty:
                return empty
            if value is None:
                # Ordered against nothing, a comparison would hold for no row (negated, for
                # every row).
                raise ServerError(f"The condition '{operator}' on {column.name} takes a value, "
                                  "not none")
            return f"{left()} {_COMPARISONS[operator]} {mark(value)}"
        if operator == "in":
            if not values:
                return "0 = 1"
            return f"{left()} IN ({', '.join(mark(value) for value in values)})"
        if operator == "between":
            low, high = exactly(2)
            return f"{left()} BETWEEN {mark(low)} AND {mark(high)}"
        if operator == "like" or operator in _PATTERNS:
            value = exactly(1)[0]
            if value is None:
                # A pattern of nothing would match every text.
                raise ServerError(f"The condition '{operator}' on {column.name} takes a value, "
                                  "not none")
            pattern, escape = like_pattern(operator, value, column.name)
            return f"{left()} LIKE {mark(pattern)}{escape}"
        if operator in _RANGES:
            low, high = take(2)
            return f"{quoted} >= {mark(low)} AND {quoted} < {mark(high)}"
        if operator in ("last n days", "next n days"):
            low, high, *rest = take(2) + values[2:3]
            days = float(rest[0]) if rest and rest[0] is not None else 0.0
            if operator == "last n days":
                low -= days
            else:
                high += days
            return f"{quoted} >= {mark(low)} AND {quoted} < {mark(high)}"
        if operator in ("until today", "until now"):
            return f"{quoted} < {mark(take(1)[0])}"
        if operator in ("from today", "from now"):
            return f"{quoted} >= {mark(take(1)[0])}"
        if operator == "user":
            self.binds.append(self.caller_id)
            return f"{quoted} = ?"
        raise ServerError(f"Unknown condition operator '{operator}'")

    def _values(self, column, param, field: str) -> list:
        """The values of one parameter: its value, or each item of a list it holds."""
        from .classes import to_compared
        members = _members(param)
        variant = json_to_variant(members.get("value"))
        listed = variant.vt & 0x2000 and isinstance(variant.value, list)
        values = []
        for item in variant.value if listed else [variant]:
            try:
                value = to_compared(column, item, f"the value of {field}")
            except ValueError as error:
                raise ServerError(str(error)) from error
            if isinstance(value, str) and column.kind in ("date", "real"):
                raise ServerError(f"The value of {field} is not a number")
            if is_nan(value):
                raise ServerError(f"The value of {field} is NaN, which compares with no value")
            values.append(value)
        return values


def order_by(data_class: DataClass, sorting, alias: str = "") -> str:
    """The ORDER BY text of a sorting ("" for none): known fields, "asc" or "desc" only."""
    parts = []
    for item in _items(sorting, "sorting"):
        members = _members(item)
        field = members.get("field", "")
        column = data_class.column(field) if isinstance(field, str) else None
        if column is None:
            raise ServerError(f"The class {data_class.name} has no field '{field}' to sort by")
        direction = members.get("sort", "") or "asc"
        if not isinstance(direction, str) or direction.lower() not in ("asc", "desc"):
            raise ServerError(f"The sort direction '{direction}' is neither asc nor desc")
        parts.append(f'{alias + "." if alias else ""}"{column.name}" {direction.upper()}')
    return " ORDER BY " + ", ".join(parts) if parts else ""
