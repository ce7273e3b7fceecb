"""Access lists of records and the right checks the stand-in makes on them.

An access-list text holds entries separated by ";", each a grantee name, ":" and its codes
separated by ","; a denied code has a leading "-", an allowed one is bare or has a leading "+".
A code that begins with an upper-case letter is a rights group; "Full" stands for every right.
The grantees "root" and "admin" hold every right whatever their entry says.

Codes are compared as whole tokens ("fw" does not hold "w"), and a denial wins over a grant.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field

FULL = "Full"
ALWAYS_FULL = ("root", "admin")
_CODE = re.compile(r"^[A-Za-z][A-Za-z0-9_]*$")


class AclError(ValueError):
    """An access-list text that does not parse."""


@dataclass
class Entry:
    grantee: str
    allow: list[str] = field(default_factory=list)
    deny: list[str] = field(default_factory=list)


def parse_acl(text: str) -> list[Entry]:
    """The entries of an access-list text; AclError names the first piece that is wrong."""
    entries = []
    for piece in text.split(";"):
        if not piece:
            continue  # "a:c;" and ";;" hold empty pieces
        name, colon, codes = piece.partition(":")
        if not colon or not name or ":" in codes:
            raise AclError(f"the entry {piece!r} is not name:codes")
        entry = Entry(name)
        for item in codes.split(","):
            if not item:
                continue
            target = entry.deny if item.startswith("-") else entry.allow
            code = item[1:] if item[0] in "+-" else item
            if not _CODE.match(code):
                raise AclError(f"the entry {piece!r} holds the code {item!r}, which is not a right")
            target.append(code)
        entries.append(entry)
    return entries


def holds_right(acl: str, user_name: str, group_names: list[str], code: str) -> bool:
    """Whether the user, directly or through one of its groups, is granted the code on a record
    with that access list and is not denied it."""
    names = {user_name, *group_names}
    allowed: set[str] = set()
    denied: set[str] = set()
    for entry in parse_acl(acl):
        if entry.grantee not in names:
            continue
        if entry.grantee in ALWAYS_FULL:
            allowed.add(FULL)
            continue
        allowed.update(entry.allow)
        denied.update(entry.deny)
    if code in denied or FULL in denied:
        return False
    return code in allowed or FULL in allowed


def sees_record(acl: str, user_name: str, group_names: list[str]) -> bool:
    """Whether the user, directly or through one of its groups, is allowed anything on a record
    with that access list (a record of a class with security is shown only then)."""
    names = {user_name, *group_names}
    allowed: set[str] = set()
    denied: set[str] = set()
    for entry in parse_acl(acl):
        if entry.grantee not in names:
            continue
        if entry.grantee in ALWAYS_FULL:
            return True
        allowed.update(entry.allow)
        denied.update(entry.deny)
    if FULL in denied:
        return False
    return bool(allowed - denied)


def class_codes(class_name: str, is_document: bool) -> set[str]:
    """The right codes a data class offers: "Full", the record rights, the class-specific ones
    and, for a document class, the file rights."""
    codes = {FULL, "c", "w", "d", "m", "o"}
    if class_name == "SYS$APP":
        codes.add("x")
    elif class_name == "SYS$GRANTEE":
        codes.update(("sql", "spl", "s", "p"))
    else:
        codes.add("f")
    if is_document and class_name != "SYS$APP":
        codes.update(("fw", "fa", "fc", "fd", "fe", "fi", "fp"))
    return codes


# The labels of the record rights as the client's catalogue of a class's rights names them
# ("Change <class label>"), so that the stand-in's refusals read as the client's own.
_RIGHT_LABELS = {"c": "Create {}", "w": "Change {}", "d": "Delete {}", "f": "Finalize {}",
                 "x": "Execute", "m": "Manage rights"}


def refusal(code: str, class_row: dict, record_id: str = "") -> str:
    """The refusal of a record right: the right's label and the class's script name (from its
    class row), as the client words it, with the record's ID where the right is the record's."""
    name = class_row.get("NAME") or ""
    label = _RIGHT_LABELS[code].format(class_row.get("LABEL") or name)
    target = class_row.get("JSNAME") or name
    return (f"You do not have '{label}' right granted on {target}"
            + (f": {record_id}" if record_id else ""))
