"""Named parameter lists: the "params" of a request and the "results" of a reply.

On the wire a list is a JSON array of objects {"name", "value", "kind"}; an empty kind and an
unassigned value are left out. Names match without regard to case, the first match wins.
"""

from __future__ import annotations

from dataclasses import dataclass

from .errors import FormatError, ServerError
from .json_values import json_number_text, json_to_variant, variant_to_json
from .variants import UNASSIGNED, VT_EMPTY, VT_NULL, Variant, from_python, variant_to_text

MISSING = object()


@dataclass
class Param:
    name: str
    raw: object = MISSING  # the JSON value as it arrived
    kind: str = ""

    @property
    def present(self) -> bool:
        return self.raw is not MISSING

    @property
    def variant(self) -> Variant:
        return json_to_variant(self.raw) if self.present else UNASSIGNED


class Params(list):
    """A received list of Param, with the client's name lookup."""

    def find(self, name: str) -> Param | None:
        wanted = name.lower()
        for param in self:
            if param.name.lower() == wanted:
                return param
        return None

    def value(self, name: str) -> Variant:
        param = self.find(name)
        if param is None:
            raise ServerError(f"Mandatory parameter {name} is missing")
        return param.variant

    def text(self, name: str, default: str = "") -> str:
        param = self.find(name)
        if param is None:
            return default
        value = param.variant
        return default if value.vt in (VT_EMPTY, VT_NULL) else variant_to_text(value)

    def integer(self, name: str, default: int = 0) -> int:
        param = self.find(name)
        if param is None or not param.present or param.raw is None:
            return default
        number = param.variant.value
        if isinstance(number, str):
            try:
                return int(number.strip())
            except ValueError:
                pass
        elif isinstance(number, int) and not isinstance(number, bool):
            return number
        raise ServerError(f"Parameter {name} is not a whole number")


def params_from_json(items) -> Params:
    if items is None:
        return Params()
    if not isinstance(items, list):
        raise FormatError("a parameter list must be a JSON array")
    result = Params()
    for item in items:
        if not isinstance(item, dict):
            result.append(Param(""))  # a list item that is not an object has no members
            continue
        members = {key.lower(): value for key, value in item.items()}
        name = json_number_text(members.get("name", ""))
        kind = json_number_text(members.get("kind", ""))
        result.append(Param(name, members.get("value", MISSING), kind))
    return result


def params_to_json(pairs) -> list:
    """(name, value) pairs, or (name, value, kind) triples, as the wire array.

    Plain Python values become their natural typed values first.
    """
    items = []
    for entry in pairs:
        name, value = entry[0], from_python(entry[1])
        kind = entry[2] if len(entry) > 2 else ""
        item: dict = {"name": name}
        if value.vt != VT_EMPTY:
            item["value"] = variant_to_json(value)
        if kind:
            item["kind"] = kind
        items.append(item)
    return items
