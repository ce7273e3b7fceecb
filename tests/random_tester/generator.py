"""Generated sequences of user steps: a sequence is a list of runs of one user in one cache;
a run is a step group for one run of the program, or two step groups run side by side.

Steps are drawn, weighted, from small alphabets, so that names, entries and records collide.
Every write carries a token of its own, so that the tester can tell where each text went.
"""

from __future__ import annotations

import json
import random
import unicodedata
from pathlib import Path

from . import seed

DOC_IDS = [doc_id for doc_id, _, _ in seed.DOCUMENTS]

# File names: plain ones, the characters no local name may hold, empty, blank and dot levels,
# NFC/NFD twins, case twins and a name over 200 bytes.
NAMES = [
    "a.txt", "b.txt", "A.TXT", "r.txt", "n.txt", "sub/c.txt", "sub/d.txt", "sub",
    "x:y?.txt", 'q<>|"*.txt', "back\\slash.txt",
    unicodedata.normalize("NFC", "\u00e9.txt"), unicodedata.normalize("NFD", "\u00e9.txt"),
    "", " ", ".", "..", "sub/./e.txt", "a//x.txt", "z/", "L" * 210 + ".txt",
]
# Names of a plain local form, which an add from a local file of that name can carry.
LOCAL_NAMES = ["a.txt", "b.txt", "A.TXT", "r.txt", "n.txt", "x:y?.txt",
               unicodedata.normalize("NFD", "\u00e9.txt"), "L" * 210 + ".txt"]

# Boundary values per field of the records class, in the tagged form the application decodes.
VALUES = {
    "num": [{"t": "n", "v": v} for v in ("0", "1", "-1", "2147483647", "-2147483648", "42",
                                           "2147483648", "1.5")],
    "big": [{"t": "n", "v": v} for v in ("0", "9007199254740991", "-9007199254740991", "7",
                                           "1.5")] +
           [{"t": "i", "v": v} for v in ("9223372036854775807", "-9223372036854775808")],
    "dbl": [{"t": "n", "v": v} for v in ("0", "1.5", "0.30000000000000004", "3.141592653589793",
                                           "5e-324", "1.7976931348623157e+308", "-2.5",
                                           "123456789012.3456", "NaN", "-Infinity")],
    "cur": [{"t": "n", "v": v} for v in ("0", "1.25", "-0.0001", "123456789012.3456",
                                           "99999999999.9999")],
    "flag": [{"t": "b", "v": True}, {"t": "b", "v": False}],
    "day": [{"t": "d", "v": v} for v in ("2024-02-29T00:00:00.000Z", "1970-01-01T00:00:00.000Z",
                                           "1899-12-30T00:00:00.000Z", "9999-12-31T00:00:00.000Z",
                                           "2000-01-01T00:00:00.000Z")],
    "when": [{"t": "d", "v": v} for v in ("2024-02-29T12:34:56.789Z", "1970-01-01T00:00:00.000Z",
                                            "1899-12-29T23:00:00.000Z", "9999-12-31T23:59:59.999Z",
                                            "2001-09-09T01:46:40.000Z")],
    "memo": [{"t": "s", "v": v} for v in ("", "plain", "nul\u0000tail", "\u00e9cole \u00c9COLE",
                                           "line\r\nbreak", "\u03a9\u00c4\u01c5", "x" * 3000)],
}


def known_values() -> set:
    """(field, value) pairs of the values that read back changed in a known way."""
    listed = json.loads((Path(__file__).resolve().parent / "known_values.json").read_text(
        encoding="utf-8"))
    return {(field, json.dumps(value)) for field, value in listed["values"]}


class Generator:
    def __init__(self, seed_value: int, sequence: int, areas: set[str],
                 skip_values: set | None = None) -> None:
        self.rng = random.Random(f"{seed_value}/{sequence}")
        self.value_table = {
            field: [value for value in values
                    if (field, json.dumps(value["v"])) not in (skip_values or set())]
            for field, values in VALUES.items()}
        self.sequence = sequence
        self.areas = areas
        self.tokens = 0
        self.records = 0
        self.exports = 0
        self.new_docs = 0
        self.known_records: list[str] = []
        self.dirs: list[str] = []

    def token(self, run: int) -> str:
        self.tokens += 1
        return f"<tok s{self.sequence} r{run} n{self.tokens}>"

    def name(self) -> str:
        return self.rng.choice(NAMES)

    def doc(self) -> str:
        return DOC_IDS[0] if self.rng.random() < 0.75 else DOC_IDS[1]

    def doc_step(self, run: int) -> dict:
        rng = self.rng
        doc = self.doc()
        ops = [("checkOut", 10), ("write", 14), ("add", 8), ("rename", 10), ("delete", 5),
               ("save", 10), ("checkIn", 8), ("undoCheckOut", 3), ("refresh", 3),
               ("export", 2), ("import", 2), ("importNew", 1)]
        op = rng.choices([o for o, _ in ops], [w for _, w in ops])[0]
        if op == "write":
            step = {"op": op, "doc": doc, "name": self.name(), "token": self.token(run)}
            choice = rng.random()
            if choice < 0.08:
                # An empty write: no text of its own, and the entry's earlier text is gone.
                del step["token"]
                step["empty"] = True
            elif choice < 0.2:
                # Binary bytes after the token, up to a large file.
                step["pad"] = rng.choice([1, 255, 70000, 300000])
            if rng.random() < 0.15:
                # The copy keeps the file time it had before the edit, or gets one a day ahead
                # (a save then stores a file time in the future).
                step["time"] = rng.choice(["old", "future"])
            return step
        if op == "add":
            step = {"op": op, "doc": doc, "name": self.name()}
            choice = rng.random()
            if choice < 0.4:
                step["name"] = rng.choice(LOCAL_NAMES)
                step["local"] = True
                step["token"] = self.token(run)
            elif choice < 0.8:
                step["token"] = self.token(run)
            return step
        if op == "rename":
            return {"op": op, "doc": doc, "name": self.name(), "to": self.name()}
        if op == "delete":
            return {"op": op, "doc": doc, "name": self.name()}
        if op == "refresh":
            return {"op": op, "doc": doc, "clear": rng.random() < 0.5}
        if op == "export":
            self.exports += 1
            directory = f"export-{self.exports}"
            self.dirs.append(directory)
            return {"op": op, "doc": doc, "dir": directory}
        if op in ("import", "importNew"):
            if not self.dirs:
                return {"op": "checkOut", "doc": doc}
            directory = rng.choice(self.dirs)
            if op == "importNew":
                self.new_docs += 1
                # Mostly saved at once, so that the second session reads the new document back.
                return {"op": op, "dir": directory, "key": f"new{self.new_docs}",
                        "save": rng.random() < 0.7}
            return {"op": op, "doc": doc, "dir": directory}
        return {"op": op, "doc": doc}

    def record_step(self, run: int) -> dict:
        rng = self.rng
        if not self.known_records or rng.random() < 0.5:
            self.records += 1
            key = f"R{self.sequence}-{self.records}"
            self.known_records.append(key)
            # Every field is given a value: what the server stores for a field left out
            # (a Boolean's false, a text's NULL) is its own rule, not the script's.
            return {"op": "recMake", "key": key, "vals": self.values(len(VALUES))}
        key = rng.choice(self.known_records)
        if rng.random() < 0.2:
            return {"op": "recDelete", "key": key}
        vals = self.values(rng.randint(1, 3))
        if rng.random() < 0.25:
            # A field cleared (a NULL Boolean reads false: that one is not cleared).
            cleared = rng.choice(sorted(set(VALUES) - {"flag"}))
            vals[cleared] = {"t": "null"}
        return {"op": "recEdit", "key": key, "vals": vals}

    def query_step(self) -> dict:
        """A query over this sequence's records whose rows the tester computes itself."""
        rng = self.rng
        conditions = [self.condition() for _ in range(rng.randint(0, 3))]
        for index in range(1, len(conditions)):
            conditions[index]["bind"] = rng.choice(["and", "or", "andNot", "orNot"])
        if len(conditions) >= 2 and rng.random() < 0.4:
            # A nested group.
            cut = rng.randint(1, len(conditions) - 1)
            inner = conditions[cut:]
            inner[0] = {key: value for key, value in inner[0].items() if key != "bind"}
            conditions = conditions[:cut] + [{"group": inner,
                                              "bind": rng.choice(["and", "or", "andNot"])}]
        ask = {"prefix": f"R{self.sequence}-", "where": conditions,
                "road": rng.choice(["select", "selectAsync", "selectDistinct"])}
        if ask["road"] == "selectDistinct":
            ask["fields"] = [rng.choice(["num", "flag", "dbl", "memo", "cur"])]
        elif rng.random() < 0.5:
            ask["order"] = [["name", rng.choice(["Asc", "Desc"])]]
            if rng.random() < 0.6:
                ask["limit"] = rng.randint(1, 4)
                if rng.random() < 0.5:
                    ask["offset"] = rng.randint(0, 3)
        return {"op": "query", "query": ask}

    def condition(self) -> dict:
        rng = self.rng
        field = rng.choice(["num", "big", "dbl", "cur", "flag", "memo", "name"])
        if field in ("memo", "name"):
            operator = rng.choice(["Equal", "NotEqual", "Containing", "StartsWith", "EndsWith",
                                   "IsNotNull"])
            if field == "name":
                value = {"t": "s", "v": rng.choice([f"R{self.sequence}-1", "R", "-2", "r",
                                                    f"r{self.sequence}-3"])}
            else:
                value = rng.choice(self.value_table["memo"] + [{"t": "s", "v": "\u00c9cole"},
                                                     {"t": "s", "v": "cole"}])
            condition = {"field": field, "operator": operator, "value": value,
                         "caseIns": rng.random() < 0.4}
        elif field == "flag":
            operator = rng.choice(["Equal", "NotEqual", "IsNull", "IsNotNull"])
            condition = {"field": field, "operator": operator, "value": rng.choice(self.value_table[field])}
        else:
            operator = rng.choice(["Equal", "NotEqual", "GreaterThan", "LessThan",
                                   "GreaterThanOrEqual", "LessThanOrEqual", "IsNull",
                                   "IsNotNull", "In", "Between"])
            if operator == "In":
                value = rng.sample(self.value_table[field], min(len(self.value_table[field]), rng.randint(1, 3)))
            elif operator == "Between":
                value = sorted(rng.sample(self.value_table[field], 2), key=lambda v: float(v["v"]))
            else:
                value = rng.choice(self.value_table[field])
            condition = {"field": field, "operator": operator, "value": value}
        if condition["operator"] in ("IsNull", "IsNotNull"):
            condition.pop("value", None)
        return condition

    def values(self, count: int) -> dict:
        fields = self.rng.sample(sorted(VALUES), min(count, len(VALUES)))
        return {field: self.rng.choice(self.value_table[field]) for field in fields}

    def plain_step(self, run: int, depth: int = 0) -> dict:
        if "records" in self.areas and ("documents" not in self.areas or self.rng.random() < 0.3):
            if depth == 0 and self.known_records and self.rng.random() < 0.3:
                return self.query_step()
            return self.record_step(run)
        return self.doc_step(run)

    def group(self, run: int, size: int, depth: int = 0) -> list:
        """A step group: plain steps, some of them wrapped in scopes, sessions, async
        functions or timers."""
        rng = self.rng
        steps = []
        while len(steps) < size:
            kind = rng.random()
            if "scopes" in self.areas and kind < 0.25 and depth < 3:
                inner = self.group(run, rng.randint(1, 3), depth + 1)
                end = rng.choices(["scopeCommit", "scopeRollback", "scopeLetGo", None],
                                  [6, 4, 1, 1])[0]
                steps.append({"op": "scopeOpen"})
                steps += inner
                if end:
                    steps.append({"op": end})
            elif "scopes" in self.areas and kind < 0.32 and depth < 2:
                wrapper = rng.choice(["async", "timer", "session"])
                inner = self.group(run, rng.randint(1, 3), depth + 1)
                step = {"op": wrapper, "steps": inner}
                if wrapper == "session":
                    step.update(user="demo", password="demo")
                    if rng.random() < 0.2:
                        step["leaveOpen"] = True
                steps.append(step)
            else:
                steps.append(self.plain_step(run, depth))
        return steps

    @staticmethod
    def last_open_session(steps: list) -> list:
        """A second session whose context is left open stays current for what follows, while
        the records read before it belong to the run's own session: the tester leaves a context
        open only as the run's last step group, and closes the others."""
        def closed(items):
            return [{**step, "leaveOpen": False, "steps": closed(step["steps"])}
                    if step.get("op") == "session" else
                    {**step, "steps": closed(step["steps"])} if "steps" in step else step
                    for step in items]
        kept = [step for step in steps if step.get("op") == "session" and step.get("leaveOpen")]
        result = closed(steps)
        if kept:
            last = kept[-1]
            index = next(i for i, step in enumerate(steps) if step is last)
            result.append({**result.pop(index), "leaveOpen": True})
        return result

    def fault(self) -> dict:
        """A fault of the stand-in armed for the run's first request to a path that stores:
        the connection dropped before the request is carried out, after it was carried out
        and before its reply, or after the reply; or the request refused."""
        rng = self.rng
        path = rng.choice(["/document/edit", "/document/checkin", "/document/checkout",
                           "/document/undocheckout", "/record/add", "/record/edit",
                           "/transaction/commit", "/document/file", "/document/files",
                           "/document/add", "/record/delete", "/transaction/start",
                           "/transaction/rollback"])
        kind = rng.choice(["before_reply", "instead_of_reply", "after_reply", "refuse"])
        if kind == "refuse":
            return {"cmd": "error_next", "path": path, "code": -1,
                    "description": "Refused by the random tester's fault"}
        return {"cmd": "drop_next", "path": path, "when": kind}

    def ending(self) -> list:
        how = self.rng.choices(["return", "throw", "exit", "term", "signal"], [12, 2, 2, 1, 1])[0]
        if how == "return":
            return []
        if how == "signal":
            # The tester ends the run by SIGTERM once the step before the signal has started:
            # a save, a check-in, a record's save, or the commit of a scope holding a save.
            doc = self.doc()
            cut = self.rng.choice(["save", "checkIn", "recEdit", "scopeCommit"])
            if cut == "scopeCommit":
                return [{"op": "scopeOpen"}, {"op": "save", "doc": doc},
                        {"op": "scopeCommit"}, {"op": "signal"}]
            if cut == "recEdit" and self.known_records:
                return [{"op": "recEdit", "key": self.rng.choice(self.known_records),
                         "vals": self.values(1)}, {"op": "signal"}]
            return [{"op": "checkIn" if cut == "checkIn" else "save", "doc": doc},
                    {"op": "signal"}]
        return [{"op": "end", "how": how}]

    def sequence_of_runs(self, runs: int) -> list:
        result = []
        for run in range(runs):
            if "side" in self.areas and self.rng.random() < 0.15:
                pair = []
                for _ in range(2):
                    pair.append(self.group(run, self.rng.randint(2, 5)))
                result.append({"side": pair})
                continue
            steps = self.group(run, self.rng.randint(2, 8))
            steps = self.last_open_session(steps)
            steps += self.ending()
            entry = {"steps": steps}
            if "faults" in self.areas and self.rng.random() < 0.2:
                entry["fault"] = self.fault()
            result.append(entry)
        return result
