"""The class-table requests: "/dataclass/schema/read", "/dataclass/schema/write" and
"/dataclass/schema/ddl", administrators only, over the catalogue of schema.py.
"""

from __future__ import annotations

from .class_schema import SchemaError
from .classes import MAIN_STORAGE, DataClass
from .handlers import RequestContext, Reply, handles, success
from .request_helpers import _require_admin, class_of, fail
from .schema import actual_tables, apply_write, plan_write
from .schema_model import SchemaFormError, schema_text


# --- requests --------------------------------------------------------------------------------

def _target(context: RequestContext) -> DataClass:
    _require_admin(context)
    storage_name = context.params.text("SCHSTORAGE")
    if storage_name.upper() != MAIN_STORAGE:
        raise fail(context, f"The stand-in keeps class tables only in the storage {MAIN_STORAGE}")
    return class_of(context, "SCHCLS")


def _schema_data(context: RequestContext) -> str:
    if context.params.find("SCHDATA") is None:
        raise fail(context, "Mandatory parameter SCHDATA is missing")
    return context.params.text("SCHDATA")


@handles("/dataclass/schema/read")
def schema_read(context: RequestContext) -> Reply:
    data_class = _target(context)
    tables = actual_tables(context.server.storage, data_class)
    return success(("SCHDATA", schema_text({"__tables": tables})))


@handles("/dataclass/schema/write")
def schema_write(context: RequestContext) -> Reply:
    data_class = _target(context)
    try:
        apply_write(context.server.storage, data_class, _schema_data(context))
    except (SchemaError, SchemaFormError) as error:
        raise fail(context, str(error)) from error
    return success()


@handles("/dataclass/schema/ddl")
def schema_ddl(context: RequestContext) -> Reply:
    data_class = _target(context)
    try:
        plan = plan_write(context.server.storage, data_class, _schema_data(context))
    except (SchemaError, SchemaFormError) as error:
        raise fail(context, str(error)) from error
    return success(("SCHDATA", "\r\n".join(plan.statements)))
