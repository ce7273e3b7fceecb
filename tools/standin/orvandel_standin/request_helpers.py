"""What every request handler needs of its request: the caller's stored user and its
administrator status, mandatory parameters and flags, the data class a parameter names, and the
error text form. It imports no handler module, so handler modules depend on it and never on
each other for these.
"""

from __future__ import annotations

from .classes import DataClass, catalogue_of
from .errors import ServerError
from .handlers import RequestContext
from .variants import VT_BOOL


def _caller(context: RequestContext) -> dict:
    """The caller's user as stored now."""
    session = context.require_session()
    user = context.server.storage.grantee_by_id(session.user["ID"])
    if user is None:
        raise ServerError("The user of this session no longer exists",
                          method=context.request.path)
    return user


def _is_admin(context: RequestContext, user: dict) -> bool:
    return context.server.storage.is_administrator(user)


def _require_admin(context: RequestContext) -> dict:
    user = _caller(context)
    if not _is_admin(context, user):
        raise ServerError(f"Only an administrator may use {context.request.path}",
                          method=context.request.path)
    return user


def _mandatory(context: RequestContext, name: str) -> str:
    if context.params.find(name) is None:
        raise ServerError(f"Mandatory parameter {name} is missing", method=context.request.path)
    return context.params.text(name)


def _flag(context: RequestContext, name: str) -> bool:
    param = context.params.find(name)
    if param is None:
        raise ServerError(f"Mandatory parameter {name} is missing", method=context.request.path)
    value = param.variant
    if value.vt == VT_BOOL:
        return bool(value.value)
    text = context.params.text(name).strip().lower()
    if text in ("true", "1"):
        return True
    if text in ("false", "0", ""):
        return False
    raise ServerError(f"Parameter {name} is not a flag", method=context.request.path)


def fail(context: RequestContext, text: str) -> ServerError:
    return ServerError(text, method=context.request.path)


def class_of(context: RequestContext, key: str = "CLS") -> DataClass:
    name = _mandatory(context, key)
    data_class = catalogue_of(context.server.storage).get(name)
    if data_class is None:
        raise fail(context, f"There is no data class named '{name}'")
    return data_class
