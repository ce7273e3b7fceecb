"""Grantees, rights on records, server statistics and administration requests.

Rights come from the caller's user as stored now (not as it was at login): administrators are
"root" and the members of the administrators group. Every value reaches SQL as a bound value.
"""

from __future__ import annotations

import re

from .cipher import CipherError
from .errors import ServerError
from .handlers import RequestContext, Reply, grantee_table, handles, success
from .request_helpers import _caller, _flag, _is_admin, _mandatory, _require_admin  # noqa: F401
from .json_values import compact
from .classes import SYSTEM_CLASS, catalogue_of
from .rights import ALWAYS_FULL, AclError, class_codes, holds_right, parse_acl, refusal
from .storage import (ADMINISTRATORS_GROUP_ID, GROUP, USER, StorageError, hash_password,
                      check_password, new_id)
from .variants import days_to_iso

MANAGE_RIGHTS = "m"
_ID = re.compile(r"^[0-9A-Fa-f]{32}$")
_RESERVED_NAMES = ("root", "admin")
_NAME_FORBIDDEN = (":", ";", ",")


def _grantee(context: RequestContext, grantee_id: str, what: str = "grantee") -> dict:
    found = context.server.storage.grantee_by_id(grantee_id.upper()) \
        if _ID.match(grantee_id) else None
    if found is None:
        raise ServerError(f"There is no {what} with the ID '{grantee_id}'",
                          method=context.request.path)
    return found


def _decipher(context: RequestContext, name: str) -> str:
    try:
        return context.server.cipher.decrypt_text(_mandatory(context, name))
    except CipherError as error:
        raise ServerError(f"Parameter {name} is not an enciphered password",
                          method=context.request.path) from error


# --- reading grantees --------------------------------------------------------------------

@handles("/grantee/read")
def grantees_read(context: RequestContext) -> Reply:
    grantee_type = None
    if context.params.find("TYP") is not None:
        grantee_type = context.params.integer("TYP")
        if grantee_type not in (USER, GROUP):
            raise ServerError("TYP must be 1 (user) or 2 (group)", method="/grantee/read")
    reply = success()
    reply.tables = [grantee_table(context.server.storage.grantees(grantee_type))]
    return reply


@handles("/grantee/members")
def grantee_members(context: RequestContext) -> Reply:
    group = _grantee(context, _mandatory(context, "ID"), "group")
    if group["TYP"] != GROUP:
        raise ServerError(f"{group['NAME']} is not a group", method="/grantee/members")
    reply = success()
    reply.tables = [grantee_table(context.server.storage.members_of(group["ID"]))]
    return reply


@handles("/grantee/memberof")
def grantee_member_of(context: RequestContext) -> Reply:
    grantee = _grantee(context, _mandatory(context, "ID"))
    reply = success()
    reply.tables = [grantee_table(context.server.storage.groups_of(grantee["ID"]))]
    return reply


# --- changing grantees -------------------------------------------------------------------

_TEXT_KEYS = ("LABEL", "DSDN", "DESCRIPTION", "OCCUPATION", "TITLE", "EMAIL")


def _grantee_values(context: RequestContext, current: dict | None) -> dict:
    """The checked columns of an added or edited grantee."""
    path = context.request.path
    name = _mandatory(context, "NAME").strip()
    renamed = current is None or name.lower() != current["NAME"].lower()
    if not name:
        raise ServerError("A grantee needs a name", method=path)
    if any(character in name for character in _NAME_FORBIDDEN):
        raise ServerError(f"The name '{name}' may not hold ':', ';' or ','", method=path)
    if renamed and name.lower() in _RESERVED_NAMES:
        raise ServerError(f"The name '{name}' is reserved", method=path)
    other = context.server.storage.grantee_by_name(name)
    if other is not None and (current is None or other["ID"] != current["ID"]):
        raise ServerError(f"A grantee named '{other['NAME']}' exists already", method=path)
    grantee_type = context.params.integer("TYP", 0)
    if grantee_type not in (USER, GROUP):
        raise ServerError("TYP must be 1 (user) or 2 (group)", method=path)
    values = {"NAME": name, "TYP": grantee_type, "ENABLED": 1 if _flag(context, "ENABLED") else 0,
              "LOCKPER": context.params.integer("LOCKPER", 0)}
    for key in _TEXT_KEYS:
        values[key] = _mandatory(context, key)
    return values


@handles("/grantee/add")
def grantee_add(context: RequestContext) -> Reply:
    _require_admin(context)
    grantee_id = _mandatory(context, "ID") or new_id()
    if not _ID.match(grantee_id):
        raise ServerError("ID must be 32 hexadecimal digits", method="/grantee/add")
    if context.server.storage.grantee_by_id(grantee_id.upper()) is not None:
        raise ServerError(f"A grantee with the ID '{grantee_id}' exists already",
                          method="/grantee/add")
    values = _grantee_values(context, None)
    values["ID"] = grantee_id.upper()
    try:
        context.server.storage.insert("grantees", values)
    except StorageError as error:
        raise ServerError(f"The grantee was not added: {error}", method="/grantee/add") from error
    return success()


@handles("/grantee/edit")
def grantee_edit(context: RequestContext) -> Reply:
    _require_admin(context)
    current = _grantee(context, _mandatory(context, "ID"))
    values = _grantee_values(context, current)
    try:
        context.server.storage.update("grantees", values, {"ID": current["ID"]})
    except StorageError as error:
        raise ServerError(f"The grantee was not changed: {error}",
                          method="/grantee/edit") from error
    return success()


@handles("/grantee/delete")
def grantee_delete(context: RequestContext) -> Reply:
    _require_admin(context)
    grantee = _grantee(context, _mandatory(context, "ID"))
    if grantee["ID"] == ADMINISTRATORS_GROUP_ID:
        raise ServerError("The administrators group cannot be deleted", method="/grantee/delete")
    context.server.storage.delete("grantees", {"ID": grantee["ID"]})
    return success()


def _relation(context: RequestContext) -> tuple[dict, dict]:
    _require_admin(context)
    member = _grantee(context, _mandatory(context, "GRANTEE"))
    parent = _grantee(context, _mandatory(context, "GRANTEE_PARENT"), "group")
    if parent["TYP"] != GROUP:
        raise ServerError(f"{parent['NAME']} is not a group", method=context.request.path)
    return member, parent


@handles("/grantee/relation/add")
def relation_add(context: RequestContext) -> Reply:
    member, parent = _relation(context)
    storage = context.server.storage
    if member["ID"] == parent["ID"] or \
            any(group["ID"] == member["ID"] for group in storage.groups_of(parent["ID"])):
        raise ServerError(f"{member['NAME']} cannot join {parent['NAME']}: the groups would "
                          "contain each other", method="/grantee/relation/add")
    try:
        storage.insert("grantee_relations",
                       {"GRANTEE": member["ID"], "GRANTEE_PARENT": parent["ID"]})
    except StorageError as error:
        raise ServerError(f"{member['NAME']} is a member of {parent['NAME']} already",
                          method="/grantee/relation/add") from error
    return success()


@handles("/grantee/relation/delete")
def relation_delete(context: RequestContext) -> Reply:
    member, parent = _relation(context)
    if not context.server.storage.delete(
            "grantee_relations", {"GRANTEE": member["ID"], "GRANTEE_PARENT": parent["ID"]}):
        raise ServerError(f"{member['NAME']} is not a member of {parent['NAME']}",
                          method="/grantee/relation/delete")
    return success()


@handles("/grantee/password/change")
def password_change(context: RequestContext) -> Reply:
    user = _caller(context)
    if _mandatory(context, "ID").upper() != user["ID"]:
        raise ServerError("A user changes only the own password", method=context.request.path)
    old = _decipher(context, "OLD_PWD")
    new = _decipher(context, "PWD")
    if not check_password(old, user["PWD_HASH"]):
        raise ServerError("The old password is wrong", method=context.request.path)
    context.server.storage.update("grantees", {"PWD_HASH": hash_password(new)},
                                  {"ID": user["ID"]})
    return success()


@handles("/grantee/password/reset")
def password_reset(context: RequestContext) -> Reply:
    _require_admin(context)
    user = _grantee(context, _mandatory(context, "ID"), "user")
    if user["TYP"] != USER:
        raise ServerError(f"{user['NAME']} is not a user", method=context.request.path)
    new = _decipher(context, "PWD")
    context.server.storage.update("grantees", {"PWD_HASH": hash_password(new)},
                                  {"ID": user["ID"]})
    return success()


@handles("/grantee/language/change")
def language_change(context: RequestContext) -> Reply:
    caller = _caller(context)
    grantee = _grantee(context, _mandatory(context, "ID"))
    if grantee["ID"] != caller["ID"] and not _is_admin(context, caller):
        raise ServerError("Only an administrator may change another user's language",
                          method=context.request.path)
    context.server.storage.update("grantees", {"LANG": _mandatory(context, "LANG")},
                                  {"ID": grantee["ID"]})
    return success()


# --- rights on records -------------------------------------------------------------------

@handles("/right/read")
def right_read(context: RequestContext) -> Reply:
    acl = context.server.storage.acl(_mandatory(context, "CLASS"), _mandatory(context, "ID"))
    return success(("RIGHS", acl))


def _rights_target(context: RequestContext, class_name: str, record_id: str):
    """The class whose rights the stored object's access list holds: the class itself for one of
    its records, the class the row describes for a class row of "SYS$CLASS"."""
    path = context.request.path
    catalogue = catalogue_of(context.server.storage)
    data_class = catalogue.get(class_name)
    if data_class is None:
        raise ServerError(f"There is no data class named '{class_name}'", method=path)
    if data_class.name == SYSTEM_CLASS:
        described = catalogue.by_id(record_id) if _ID.match(record_id) else None
        if described is None:
            raise ServerError(f"There is no data class with the ID '{record_id}'", method=path)
        return described
    rows = context.server.storage.execute(
        f'SELECT "ID" FROM "{data_class.table}" WHERE "ID" = ?', [record_id])
    if not rows:
        raise ServerError(f"There is no record {record_id} in {data_class.name}", method=path)
    return data_class


def _change_rights(context: RequestContext) -> Reply:
    path = context.request.path
    caller = _caller(context)
    class_name = _mandatory(context, "CLASS")
    record_id = _mandatory(context, "ID")
    _grantee(context, _mandatory(context, "GRANTEE"))
    acl = _mandatory(context, "ACL")
    storage = context.server.storage
    try:
        entries = parse_acl(acl)
    except AclError as error:
        raise ServerError(f"The access list is not valid: {error}", method=path) from error
    target = _rights_target(context, class_name, record_id)
    known = class_codes(target.name, target.is_document)
    for entry in entries:
        if entry.grantee not in ALWAYS_FULL and storage.grantee_by_name(entry.grantee) is None:
            raise ServerError(f"The access list names the unknown grantee '{entry.grantee}'",
                              method=path)
        unknown = [code for code in entry.allow + entry.deny if code not in known]
        if unknown:
            raise ServerError(f"The access list gives {entry.grantee} the unknown right "
                              f"'{unknown[0]}' of {target.name}", method=path)
    if not _is_admin(context, caller):
        current = storage.acl(class_name, record_id)
        groups = [group["NAME"] for group in storage.groups_of(caller["ID"])]
        try:
            allowed = holds_right(current, caller["NAME"], groups, MANAGE_RIGHTS)
        except AclError:
            allowed = False  # a stored list that does not parse grants nothing
        if not allowed:
            owner = catalogue_of(storage).get(class_name)
            raise ServerError(refusal(MANAGE_RIGHTS, owner.row if owner else {"NAME": class_name},
                                      record_id), method=path)
    storage.set_acl(class_name, record_id, acl)
    return success()


@handles("/right/grant")
def right_grant(context: RequestContext) -> Reply:
    return _change_rights(context)


@handles("/right/revoke")
def right_revoke(context: RequestContext) -> Reply:
    return _change_rights(context)


# --- statistics and administration -------------------------------------------------------

@handles("/stats/lockedrecords")
def locked_records(context: RequestContext) -> Reply:
    _require_admin(context)
    locks = [{"cls": row["CLS"], "id": row["ID"], "user": row["USER"], "comp": row["COMP"],
              "ipAddress": row["IP_ADDRESS"], "lockDate": days_to_iso(row["LOCK_DATE"]),
              "status": row["STATUS"]}
             for row in context.server.storage.select("record_locks", order_by=("CLS", "ID"))]
    return success(("lockedRecords", compact(locks)))


@handles("/stats/loggedusers")
def logged_users(context: RequestContext) -> Reply:
    _require_admin(context)
    users = [session.logged_user_entry() for session in context.server.sessions.all()
             if not session.ended]
    return success(("loggedUsers", compact(users)))


@handles("/restart")
def restart(context: RequestContext) -> Reply:
    _require_admin(context)
    return success()


@handles("/scheduler/check")
def scheduler_check(context: RequestContext) -> Reply:
    _require_admin(context)
    return success()
