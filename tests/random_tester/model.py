"""What the tester knows of the server and the cache, built from the steps' journals only where
a step's own report is what is being checked (a save reports what it stored), and checked
against what a second session and the cache folder hold.

Invariants:
  1. What a save, check-in or commit reports stored is what the second session reads, byte for
     byte and name for name.
  2. A call that raises leaves the server as it was (checked through 1: the second session must
     read what the last reported store left).
  3. Every live token (text the script wrote and did not overwrite, delete or undo itself) is on
     the server or in a file below its document's cache folder.
  4. No run hangs; no run exits 0 while work it reported saved is not stored (a scope open at
     its end in any session).
"""

from __future__ import annotations

import base64
import json
import os
import re
from dataclasses import dataclass, field
from decimal import Decimal
from pathlib import Path


def written(step: dict) -> bytes:
    """The bytes a write or add step puts in its file (the application writes the same)."""
    if step.get("empty"):
        return b""
    pad = step.get("pad", 0)
    return step["token"].encode() + bytes((i * 7 + 3) % 256 for i in range(pad))


@dataclass
class Token:
    text: str
    doc: str
    entry: str | None
    run: int
    alive: bool = True
    checked_in: bool = False
    exempt: bool = False   # touched by two runs side by side: which one wins is not known
    content: bytes = b""   # the whole file the step wrote
    added: bool = False    # written to an entry added that no save has stored yet


@dataclass
class Finding:
    kind: str
    text: str

    def __str__(self) -> str:
        return f"[{self.kind}] {self.text}"


@dataclass
class Pending:
    """Work a scope holds until it commits: the last stored state per document and version
    (a check-in's and a later save's both count) and the record values."""
    # (doc, "ver"|"working") -> ("ver"|"working", entries, stored), in the order stored
    docs: dict = field(default_factory=dict)
    records: dict = field(default_factory=dict)   # key -> values or None (deleted)
    checkins: list = field(default_factory=list)  # docs whose tokens a commit checks in
    let_go: bool = False
    # Kept by the outermost scope of a transaction: key -> the fields the record object held
    # assigned and unsaved when it was first saved in the transaction. A transaction that
    # rolls back gives every record saved in it that state back, so its next save sends them.
    unsaved: dict = field(default_factory=dict)
    # (doc, step group) of the imports whose check-out was taken in the scope and waits for
    # the record's save: a rollback of the transaction gives the document back as before the
    # import, and nothing waits for a save any more.
    imports: set = field(default_factory=set)


def folder_names(name: str) -> list[str]:
    """The folders a list read from the server shows for a file's name: the name up to each of
    its "/", none empty ("a//x" gives "a" and "a/", "z/" gives "z")."""
    return [name[:end] for end, char in enumerate(name) if char == "/" and end > 0]


def entries_view(entries: list, stored: dict | None = None) -> dict:
    """name -> content bytes (None: not known) of the files of a stored state; folders as
    names with the value "folder", those a list read again shows for its files' names
    included. stored, when given, is what the files the state kept hold on the server (a
    save of a document not checked out sends no edit of a copy)."""
    view = {}
    for item in entries:
        if "name" not in item:
            continue
        if item.get("folder"):
            view[item["name"]] = "folder"
        elif stored is not None and item["name"] in stored:
            view[item["name"]] = stored[item["name"]]
        elif "content" in item:
            view[item["name"]] = base64.b64decode(item["content"])
        else:
            view[item["name"]] = None
    for name in list(view):
        if view[name] != "folder":
            for folder in folder_names(name):
                view.setdefault(folder, "folder")
    return view


class Model:
    def __init__(self, doc_ids: list[str]) -> None:
        self.doc_ids = list(doc_ids)
        self.tokens: dict[str, Token] = {}
        self.expected: dict[str, dict] = {}      # doc -> the checked-in state (entries view)
        self.records: dict[str, dict] = {}       # key -> the stored values
        self.unknown_records: set[str] = set()   # keys whose stored state is not known
        self.new_docs: dict[str, str] = {}       # importNew key -> its record ID
        self.unsure_docs: set[str] = set()       # docs whose checked-in state is not known
        self.query_findings: list[Finding] = []
        self.unchecked: list[Finding] = []
        self.working: dict[str, dict] = {}       # doc -> what its last save stored (checked out)
        self.unsaved_adds: set[str] = set()      # IDs of entries added that no save has stored
        self.rebase = False   # the next reading is the new base, not compared
        self.group = "main"   # the step group whose record objects the step being applied uses
        # doc -> {entry ID: (token, cache paths)}: texts kept only in the cache, which the next
        # run must show at their entries or refuse naming the copy.
        self.cache_only: dict[str, dict] = {}

    # --- the journal -----------------------------------------------------------------------

    def apply_run(self, run: int, journal: list, side: bool = False):
        """Follows one run's journal; returns the scopes still open at its end (their work is
        not stored, and the run must fail) and the entries it touched per document."""
        # Each session has its own scopes: the run's own session ("main") and each second
        # Session a step group opened, which stays current when its context is left open.
        stacks: dict[str, list] = {"main": []}
        levels = ["main"]
        touched: dict[str, set] = {}
        begun = {}
        owners: dict[str, str] = {}
        doc_owners: dict[tuple[str, str], str] = {}
        self.dirty: dict[str, dict] = {}
        # Documents an import filled while not checked out, changing their fields, each with
        # the step group whose record object did it: that object's next save checks them out,
        # stores the list and checks them in. A record object of the document held by another
        # group (the run's own session, a second one) knows nothing of it, and the check-out
        # goes unsaved when the run ends.
        self.import_checkins: set[tuple[str, str]] = set()
        # The step groups: each second session's steps use record objects of their own, also
        # when its context is left open.
        self.group = "main"
        groups = ["main"]
        for entry in journal:
            if "torn" in entry:
                continue
            if entry.get("begin"):
                begun[entry["at"]] = entry
                if entry["op"] == "session":
                    levels.append(entry["at"])
                    stacks[entry["at"]] = []
                    groups.append(entry["at"])
                    self.group = entry["at"]
                continue
            begun.pop(entry.get("at"), None)
            if entry["op"] == "session" and len(levels) > 1:
                context = levels.pop()
                if (entry.get("step") or {}).get("leaveOpen"):
                    levels[-1] = context
                if len(groups) > 1:
                    groups.pop()
                self.group = groups[-1]
                continue
            stack = stacks[levels[-1]]
            key = (entry.get("step") or {}).get("key")
            stored_doc = (entry.get("step") or {}).get("doc")
            if stored_doc and not key:
                # A stored document's record object saves in the session current when the step
                # group first read it (a second session's context left open is current for the
                # steps after it, which still use the group's objects).
                stack = stacks[doc_owners.setdefault((self.group, stored_doc), levels[-1])]
            if key and entry["op"].startswith("rec"):
                if entry.get("unheld"):
                    continue  # not found: no record object was made, none keeps values
                # A record object saves in the session that made or read it first in the run;
                # a make gives the key a new object of the session current then, and a
                # delete lets the object go.
                if entry["op"] == "recMake":
                    owners[key] = levels[-1]
                    self.dirty.pop(key, None)
                owner = owners.setdefault(key, levels[-1])
                if entry["op"] == "recDelete" and entry.get("ok"):
                    owners.pop(key)
                stack = stacks[owner]
            op = entry["op"]
            ok = entry.get("ok")
            if op == "scopeOpen":
                if ok:
                    stack.append(Pending())
                continue
            if op in ("scopeCommit", "scopeRollback"):
                # Holding no scope, the interpreter ended none: the scopes it let go stay open.
                if all(pending.let_go for pending in stack):
                    continue
                # The interpreter ended the newest scope it still held; scopes let go above it
                # end with it.
                while stack and stack[-1].let_go:
                    stack.pop()
                if not stack:
                    continue
                outermost = stack[0]
                ended = stack.pop()
                if not stack and not (op == "scopeCommit" and ok) and \
                        "is not known" not in (entry.get("error") or ""):
                    # The transaction rolled back (a commit whose outcome is not known leaves
                    # the records as saved): their objects hold again what they held unsaved.
                    self.dirty.update(outermost.unsaved)
                    self.import_checkins -= outermost.imports | ended.imports
                if op == "scopeCommit" and ok:
                    if stack:
                        self._merge(stack[-1], ended)
                    else:
                        self._commit(ended)
                elif stack:
                    # A rolled-back or failed inner scope dooms the transaction around it.
                    stack[-1].imports |= ended.imports
                    stack[-1].docs.clear()
                    stack[-1].records.clear()
                    stack[-1].checkins.clear()
                    stack[-1].let_go = stack[-1].let_go
                continue
            if op == "scopeLetGo":
                for pending in reversed(stack):
                    if not pending.let_go:
                        pending.let_go = True
                        break
                continue
            if not ok:
                if op in ("recMake", "recEdit"):
                    # The object keeps the values the failed save did not store.
                    key = entry["step"]["key"]
                    given = entry["step"].get("vals", {})
                    if entry.get("assigned") is not None:
                        given = {name: given[name] for name in entry["assigned"]}
                    self.dirty.setdefault(key, {}).update(given)
                    if "may have carried it out" in (entry.get("error") or ""):
                        # The reply was lost: whether the save stored is known only to the
                        # server, until the run's end takes the second session's reading.
                        self.unknown_records.add(key)
                continue
            self._apply_step(entry, stack, run, touched, side)
        stack = [(context, pending) for context, each in stacks.items() for pending in each]
        # A step the run began and never ended (a signal, a crash) may or may not have stored
        # its work: the second session's reading becomes the new base.
        if any(entry["op"] not in ("end", "signal") for entry in begun.values()):
            self.rebase = True
        return stack, touched

    def _merge(self, outer: Pending, inner: Pending) -> None:
        outer.imports |= inner.imports
        for key, value in inner.docs.items():
            outer.docs.pop(key, None)
            outer.docs[key] = value
        outer.records.update(inner.records)
        outer.checkins += inner.checkins

    def _commit(self, pending: Pending) -> None:
        for (doc, _), (where, entries, stored) in pending.docs.items():
            if doc not in self.doc_ids:
                self.doc_ids.append(doc)  # a new document, stored: the second session reads it
            if where == "ver":
                self.expected[doc] = entries_view(entries, stored)
                self.working.pop(doc, None)
            else:
                self.working[doc] = entries_view(entries, stored)
        for (doc, _), (_, entries, _) in pending.docs.items():
            stored_ids = {item.get("id") for item in entries}
            self.unsaved_adds -= stored_ids
            for token in self.tokens.values():
                if token.doc == doc and token.added and token.entry in stored_ids:
                    token.added = False
        for doc in pending.checkins:
            for token in self.tokens.values():
                if token.doc == doc and token.alive:
                    token.checked_in = True
        for key, values in pending.records.items():
            self._store_record(key, values)

    def _store_record(self, key: str, values) -> None:
        if values is None:
            self.records.pop(key, None)
        else:
            self.records[key] = values

    def held_version(self, doc: str, stack: list) -> dict | None:
        """The files of the document's current version as the open transaction sees them:
        what a save or check-in of an open scope stored, else what the server stores."""
        held = self.expected.get(doc)
        for pending in stack:
            if (doc, "ver") in pending.docs:
                _, entries, stored = pending.docs[(doc, "ver")]
                held = entries_view(entries, stored)
        return held

    def doc_of(self, entry: dict) -> str | None:
        return entry.get("doc") or self.new_docs.get(entry.get("key", ""))

    def _apply_step(self, entry: dict, stack: list, run: int, touched: dict, side: bool) -> None:
        op = entry["op"]
        step = entry.get("step", {})
        doc = step.get("doc") or self.new_docs.get(step.get("key", ""))
        if op == "importNew" and entry.get("id"):
            self.new_docs[step["key"]] = entry["id"]
            if not entry.get("saved"):
                return
            doc = entry["id"]
            op = "save"
        if op in ("write", "add"):
            token = step.get("token")
            ident = entry.get("id")
            touched.setdefault(doc, set()).add(ident)
            for other in self.tokens.values():
                if other.doc == doc and other.entry == ident and other.alive and op == "write":
                    other.alive = False
            if op == "add":
                self.unsaved_adds.add(ident)
            if token is None:
                return
            self.tokens[token] = Token(token, doc, ident, run, content=written(step),
                                       added=ident in self.unsaved_adds)
            return
        if op in ("delete", "rename"):
            if entry.get("checkedOut") is False:
                # Accepted on a document not checked out: what a later save or check-in
                # stores of it is not told by its report.
                self.unchecked.append(Finding(
                    "unchecked", f"run {run}: {op} of {step.get('name')!r} in {doc} is accepted "
                    "while the document is not checked out"))
                self.rebase = True
            ids = set(entry.get("ids") or []) | {entry.get("id")}
            touched.setdefault(doc, set()).update(ids)
            if op == "delete":
                for token in self.tokens.values():
                    if token.doc == doc and token.entry in ids:
                        token.alive = False
            return
        if op == "undoCheckOut":
            touched.setdefault(doc, set()).add("*")
            # The working version the saves stored goes with the check-out: a later check-out
            # makes a new one of what is checked in.
            self.working.pop(doc, None)
            # An import's check-out that waited for the save goes with its entries.
            self.import_checkins.discard((doc, self.group))
            for pending in stack:
                pending.docs.pop((doc, "working"), None)
            for token in self.tokens.values():
                if token.doc == doc and not token.checked_in:
                    token.alive = False
            return
        if op == "import":
            touched.setdefault(doc, set()).add("*")
            for token in self.tokens.values():
                if token.doc == doc:
                    token.alive = False
            # The entries an import makes are new ones, as adds are: unsaved until a save
            # (or the import's own check-in) stores them.
            self.unsaved_adds.update(item.get("id") for item in entry.get("entries") or []
                                     if item.get("modified"))
            if not entry.get("checkedIn"):
                if entry.get("took") or entry.get("checkedOut") is False:
                    self.import_checkins.add((doc, self.group))
                    if stack:
                        stack[-1].imports.add((doc, self.group))
                return
            # A document that was not checked out and whose fields the import left as they
            # were is checked out, filled and checked in by the import: its list is stored as
            # a check-in's.
            op = "checkIn"
        if op in ("save", "checkIn"):
            entries = entry.get("entries") or []
            where = "working" if entry.get("checkedOut") else "ver"
            if op == "save" and step.get("key"):
                doc = self.new_docs.get(step["key"]) or entry.get("id")
            if not doc:
                return
            if op == "save" and (doc, self.group) in self.import_checkins and \
                    not entry.get("checkedOut"):
                # The save carries the import's own check-in: its list is stored as one.
                self.import_checkins.discard((doc, self.group))
                op = "checkIn"
            if any("name" not in item for item in entries):
                # The call went through but its list could not be read afterwards (another
                # session of the run holds the copies): what it stored is not known, and the
                # second session's next reading becomes the document's base.
                self.expected.pop(doc, None)
                self.working.pop(doc, None)
                return
            stored = None
            held = self.held_version(doc, stack)
            if op == "save" and not entry.get("checkedOut") and not step.get("key") and \
                    isinstance(held, dict):
                # A stored document that is not checked out (a check-out a scope rolled back
                # leaves its copies' edits in place): the save sends no edit of a copy, and
                # its files keep what the server stores, in the open transaction too.
                stored = {name: value for name, value in held.items() if value != "folder"}
            if stack:
                stack[-1].docs.pop((doc, where), None)
                stack[-1].docs[(doc, where)] = (where, entries, stored)
                if op == "checkIn":
                    stack[-1].checkins.append(doc)
            else:
                self._commit(Pending(docs={(doc, where): (where, entries, stored)},
                                     checkins=[doc] if op == "checkIn" else []))
            return
        if op == "query":
            # Two runs side by side: which of the other's saves came first is not known.
            if not stack and not side:
                self.check_query(step["query"], entry.get("rows", []), run)
            return
        if op in ("recMake", "recEdit"):
            key = step["key"]
            # What the record object holds: what is stored, the fields an earlier save of the
            # run that failed left assigned, and the fields this step gives. Fields the script
            # never gave are not known (what a select shows of a NULL Boolean is false).
            values = {}
            if op == "recEdit":
                # The record as the scopes around this step left it, else as stored.
                held = self.records.get(key, {})
                for pending in stack:
                    if key in pending.records:
                        held = pending.records[key] or {}
                values = dict(held)
            held_unsaved = self.dirty.pop(key, {})
            values.update(held_unsaved)
            values["name"] = {"t": "s", "v": key}
            values.update(step.get("vals", {}))
            if stack:
                unsaved = stack[0].unsaved
                if op == "recMake":
                    unsaved[key] = dict(values)  # a new object: saved again, it sends all
                else:
                    unsaved.setdefault(key, {**held_unsaved, **step.get("vals", {})})
                stack[-1].records[key] = values
            else:
                self._store_record(key, values)
            return
        if op == "recDelete":
            self.dirty.pop(step["key"], None)
            if stack:
                stack[0].unsaved.pop(step["key"], None)  # the script let the object go
            if stack:
                stack[-1].records[step["key"]] = None
            else:
                self._store_record(step["key"], None)

    def check_query(self, ask: dict, rows: list, run: int) -> None:
        if any(key in self.unknown_records for key in self.records) or self.unknown_records:
            return
        used = set(ask.get("fields", [])) | _fields_of(ask.get("where", []))
        if any(field_name not in values for key, values in self.records.items()
               if key.startswith(ask["prefix"]) for field_name in used):
            return  # a field the script never gave holds what the server keeps for none
        matching = [values for key, values in sorted(self.records.items())
                    if key.startswith(ask["prefix"]) and
                    _logic(ask.get("where", []), values) is True]
        if ask.get("road") == "selectDistinct":
            field_name = ask["fields"][0]
            want = sorted({_comparable(values.get(field_name)) for values in matching}, key=repr)
            have = [_comparable(row.get(field_name)) for row in rows]
            ok = sorted(have, key=repr) == want
        else:
            names = [values["name"]["v"] for values in matching]
            for field_name, order in reversed(ask.get("order", [])):
                names.sort(reverse=order == "Desc")
            if ask.get("order"):
                start = ask.get("offset", 0)
                names = names[start:start + ask["limit"]] if "limit" in ask else names[start:]
            have = [row.get("name", {}).get("v") for row in rows]
            want = names
            if not ask.get("order"):
                have, want = sorted(have, key=str), sorted(want)
            ok = have == want
        if not ok:
            self.query_findings.append(Finding(
                "query", f"run {run}: the query {json.dumps(ask, ensure_ascii=False)} gives "
                f"{json.dumps(have, ensure_ascii=False, default=str)[:400]}; from what was "
                f"stored it gives {json.dumps(want, ensure_ascii=False, default=str)[:400]}"))

    def side_by_side(self, touched_a: dict, touched_b: dict) -> None:
        """Tokens on entries both runs touched are no longer required."""
        for token in self.tokens.values():
            a = touched_a.get(token.doc, set())
            b = touched_b.get(token.doc, set())
            if (token.entry in a or "*" in a) and (token.entry in b or "*" in b):
                token.exempt = True

    # --- checks -----------------------------------------------------------------------------

    def rebase_on(self, dump: dict) -> None:
        """Takes what the second session reads as what is stored."""
        self.expected = {}
        self.working = {}
        self.check_documents(dump)
        self.records = {}
        rows = dump.get("roads", {}).get("select")
        nulls = dump.get("nulls", {})
        if isinstance(rows, list):
            for row in rows:
                if row.get("name", {}).get("t") == "s":
                    key = row["name"]["v"]
                    self.records[key] = {
                        field_name: value for field_name, value in row.items()
                        if value.get("t") != "null" and
                        not _held_as_none(nulls.get(field_name), key, value)}
        self.unknown_records = set()
        self.rebase = False

    def check_documents(self, dump: dict) -> list[Finding]:
        findings = []
        for doc in self.doc_ids:
            if doc in self.unsure_docs:
                continue
            read = dump["docs"].get(doc, {})
            if "error" in read:
                findings.append(Finding("read", f"the second session cannot read {doc}: "
                                        f"{read['error']}"))
                continue
            expected = self.expected.get(doc)
            view = {}
            for item in read.get("files", []):
                if item.get("folder"):
                    view[item["name"]] = "folder"
                elif "content" in item:
                    view[item["name"]] = base64.b64decode(item["content"])
                else:
                    # Each reading has a home of its own, which its errors name.
                    view[item["name"]] = ("error", re.sub(r"/read-\d+-home/", "/read-home/",
                                                          item.get("error") or ""))
            if expected is None:
                self.expected[doc] = view
                continue
            for name in sorted(set(expected) | set(view)):
                want = expected.get(name, "<absent>")
                have = view.get(name, "<absent>")
                if want is None and have != "<absent>":
                    continue
                if want != have:
                    findings.append(Finding(
                        "stored", f"document {doc}: file {name!r}: the last reported store "
                        f"holds {_show(want)}, the second session reads {_show(have)}"))
            if findings:
                # Take the server's state as the new base, so one fault is reported once.
                self.expected[doc] = view
        return findings

    def check_working(self, standin) -> list[Finding]:
        """A save of a checked-out document stores its working version: the database's working
        version holds what the save reported, name for name and byte for byte."""
        findings = []
        for doc, view in sorted(self.working.items()):
            rows = standin.working_files(doc)
            if rows is None:
                continue
            stored = {name: None if flags & 6 else content for name, flags, content in rows
                      if not flags & 1}
            wanted = {name: value for name, value in view.items() if value != "folder"}
            for name in sorted(set(stored) | set(wanted)):
                want = wanted.get(name, "<absent>")
                have = stored.get(name, "<absent>")
                if want is None or have is None and want != "<absent>":
                    continue
                if want != have:
                    findings.append(Finding(
                        "stored", f"document {doc}: file {name!r}: the last save reported "
                        f"{_show(want)}, the working version on the server holds {_show(have)}"))
        self.working = {}
        return findings

    def check_tokens(self, standin, home: Path) -> list[Finding]:
        """Every live token is the whole content of a file of its document's current (or
        working) version on the server, or of a file below the document's cache folder."""
        findings = []
        self.cache_only = {}
        docs = {token.doc for token in self.tokens.values() if token.doc}
        contents: dict[str, bytes] = {}
        for root, _, files in os.walk(home):
            if not any(doc in root for doc in docs):
                continue
            for name in files:
                path = os.path.join(root, name)
                try:
                    with open(path, "rb") as file:
                        contents[path] = file.read()
                except OSError:
                    continue
        stored: dict[str, list] = {}
        for token in self.tokens.values():
            if not token.alive or token.exempt or not token.doc:
                continue
            if token.doc not in stored:
                stored[token.doc] = standin.current_files(token.doc)
            needle = token.content
            if any(needle == content for _, _, content in stored[token.doc]):
                continue
            paths = [path for path, data in contents.items()
                     if needle == data and token.doc in path]
            if paths:
                if token.entry:
                    self.cache_only.setdefault(token.doc, {})[token.entry] = (token, paths)
                continue
            findings.append(Finding(
                "lost", f"the text {token.text} written in run {token.run} to an entry of "
                f"{token.doc} is whole in no file of the document's current version on the "
                "server and in no file below the document's cache folder"))
            token.alive = False  # reported once
        return findings

    def check_probe(self, doc: str, items: list, run: int) -> list[Finding]:
        """The run after one that left texts only in the cache shows each at its entry,
        marked modified and kept by a retrieve, or refuses naming where the copy is. An entry
        added and never saved ended with its run: the next run need not list it, and its copy
        stays in the document's cache folder (check_tokens holds it to that)."""
        findings = []
        for item in items:
            token, paths = self.cache_only.get(doc, {}).get(item["id"], (None, []))
            if token is None or not token.alive:
                continue
            if token.added and not item.get("found"):
                continue
            error = item.get("error") or ""
            if error and any(path in error for path in paths):
                continue
            after = base64.b64decode(item["after"]) if "after" in item else None
            # A document not checked out shows an edit of its copy as modified only once it
            # is checked out (the save sends none before): the retrieve must keep it.
            shown_modified = item.get("modified") or item.get("checkedOut") is False
            if item.get("found") and after == token.content and shown_modified and not error:
                continue
            shown = "is not among the document's entries" if not item.get("found") else \
                f"shows {_show(after)} (modified {item.get('modified')}) after a retrieve" + \
                (f" that raised {error!r:.200}" if error else "")
            findings.append(Finding(
                "unshown", f"run {run}: the text {token.text} left in the cache by run "
                f"{token.run} at entry {item['id']} of {doc}: the entry {shown}; the copy is at "
                f"{paths[0]}"))
        return findings

    def check_records(self, dump: dict, skip_known: bool = False) -> list[Finding]:
        findings = []
        for field_name, rows in sorted(dump.get("distinct", {}).items()):
            if self.unknown_records:
                break
            if isinstance(rows, str):
                findings.append(Finding("read", f"selectDistinct of {field_name} fails: {rows}"))
                continue
            if any(field_name not in values for values in self.records.values()):
                continue  # what the server keeps for a field left out is its own rule
            # As sets: a NULL Boolean and false both read false, and are two distinct rows.
            have = sorted({_comparable(row) for row in rows}, key=repr)
            want = sorted({_comparable(values.get(field_name))
                           for values in self.records.values()}, key=repr)
            if have != want:
                findings.append(Finding(
                    "value", f"selectDistinct({field_name}) reads {have!r:.300}; the stored "
                    f"records hold {want!r:.300}"))
        for field_name, keys in sorted(dump.get("nulls", {}).items()):
            if isinstance(keys, str):
                findings.append(Finding("read", f"IsNull of {field_name} fails: {keys}"))
                continue
            for key in sorted(set(keys) - self.unknown_records):
                value = (self.records.get(key) or {}).get(field_name)
                # A Boolean reads false also when it holds none: only IsNull shows that
                # a true or false the script stored was lost.
                if value and value.get("t") == "b":
                    findings.append(Finding(
                        "value", f"record {key}: field {field_name} stored "
                        f"{_show_value(value)} holds no value (IsNull finds it)"))
        for road, rows in dump.get("roads", {}).items():
            if road == "stringify" and skip_known:
                continue
            if isinstance(rows, str):
                findings.append(Finding("read", f"{road} of the records fails: {rows}"))
                continue
            by_key: dict[str, list] = {}
            for row in rows:
                name = row.get("name", {})
                if name.get("t") == "s":
                    by_key.setdefault(name["v"], []).append(row)
            for key in sorted(set(self.records) | set(by_key)):
                if key in self.unknown_records:
                    continue
                want = self.records.get(key)
                have = by_key.get(key, [])
                if want is None:
                    if have:
                        findings.append(Finding("stored", f"{road}: record {key} is read back "
                                                "though its delete was reported or it was "
                                                "never reported saved"))
                    continue
                if len(have) != 1:
                    findings.append(Finding("stored", f"{road}: record {key} is read back "
                                            f"{len(have)} times"))
                    continue
                loose = skip_known and road == "exportImport"
                for field_name, value in want.items():
                    got = have[0].get(field_name)
                    if loose and got and got.get("t") == "s" and value["t"] == "n":
                        # An import gives decimal fields as texts: a known fault of its own.
                        got = {"t": "n", "v": got["v"]}
                    if road == "stringify" and got and got.get("t") == "s" and value["t"] == "i":
                        # JSON has no BigInt: a record's JSON holds a LargeInt beyond the safe
                        # integers as its decimal text.
                        got = {"t": "i", "v": got["v"]}
                    if road == "stringify" and got and got.get("t") == "s" and value["t"] == "d":
                        # JSON has no dates: a record's JSON holds a date as its ISO text.
                        got = {"t": "d", "v": got["v"]}
                    if (road == "stringify" and got and got.get("t") == "null" and
                            value["t"] == "n" and value["v"] in ("NaN", "Infinity", "-Infinity")):
                        # JSON has no such numbers: JSON.stringify writes null for them.
                        got = value
                    if not same_value(field_name, value, got):
                        findings.append(Finding(
                            "value", f"{road}: record {key}: field {field_name} stored "
                            f"{_show_value(value)} reads back {_show_value(got)}"))
        return findings


def _held_as_none(null_keys, key: str, value: dict) -> bool:
    """Whether a field read back holds no value on the server. A Boolean never set reads
    false, as a stored false does; IsNull tells them apart. Where that reading failed, a
    false is no value as far as is known."""
    if isinstance(null_keys, list):
        return key in null_keys
    return value == {"t": "b", "v": False}


def _comparable(tagged):
    # An empty text is stored as no text.
    if not tagged or tagged.get("t") == "null" or tagged == {"t": "s", "v": ""}:
        return None
    if tagged["t"] in ("n", "i"):
        return float(tagged["v"])
    return tagged.get("v")


def _condition(condition: dict, values: dict):
    """True, False or None (unknown, as SQL's NULL) for one condition on a record."""
    if "group" in condition:
        return _logic(condition["group"], values)
    operator = condition["operator"]
    have = _comparable(values.get(condition["field"]))
    if operator == "IsNull":
        return have is None
    if operator == "IsNotNull":
        return have is not None
    if have is None:
        return None
    value = condition.get("value")
    if operator == "In":
        return have in [_comparable(v) for v in value]
    if operator == "Between":
        low, high = (_comparable(v) for v in value)
        return low <= have <= high
    # The value of a condition is sent as it is: an empty text is compared as the empty text
    # (a stored empty text is no text, so it never reaches here), not as SQL's NULL.
    want = "" if value == {"t": "s", "v": ""} else _comparable(value)
    if want is None:
        return None
    if isinstance(have, str):
        if condition.get("caseIns"):
            have, want = have.lower(), want.lower()
        if operator == "Containing":
            return want in have
        if operator == "StartsWith":
            return have.startswith(want)
        if operator == "EndsWith":
            return have.endswith(want)
    return {"Equal": have == want, "NotEqual": have != want, "GreaterThan": have > want,
            "LessThan": have < want, "GreaterThanOrEqual": have >= want,
            "LessThanOrEqual": have <= want}[operator]


def _fields_of(conditions: list) -> set:
    fields = set()
    for condition in conditions:
        fields |= _fields_of(condition["group"]) if "group" in condition else {condition["field"]}
    return fields


def _not(value):
    return None if value is None else not value


def _logic(conditions: list, values: dict):
    """Conditions joined by their binds as SQL joins them: NOT first, then AND, then OR, in
    three-valued logic."""
    if not conditions:
        return True
    groups: list[list] = [[]]
    for index, condition in enumerate(conditions):
        bind = condition.get("bind", "and") if index else "and"
        value = _condition(condition, values)
        if bind in ("andNot", "orNot"):
            value = _not(value)
        if bind in ("or", "orNot") and index:
            groups.append([])
        groups[-1].append(value)
    result = False
    for group in groups:
        conjunction = True
        for value in group:
            if value is False:
                conjunction = False
                break
            if value is None:
                conjunction = None
        if conjunction is True:
            return True
        if conjunction is None:
            result = None
    return result


def same_value(field_name: str, want: dict, got: dict | None) -> bool:
    if got is None:
        return False
    # An empty text and no text are one value to the server.
    if want == {"t": "s", "v": ""} and got.get("t") == "null":
        return True
    if want["t"] in ("n", "i") and got.get("t") in ("n", "i"):
        return _number(want["v"]) == _number(got["v"])
    if want["t"] == "d" and got.get("t") == "d":
        return want["v"] == got["v"]
    return want.get("t") == got.get("t") and want.get("v") == got.get("v")


def _number(text: str):
    if text in ("NaN", "Infinity", "-Infinity"):
        return text
    if text == "-0":
        return "-0"
    value = Decimal(text)
    return value if value.is_finite() else text


def _show(value) -> str:
    if isinstance(value, bytes):
        text = value.decode(errors="replace")
        return repr(text if len(text) < 80 else text[:60] + "...")
    return str(value)


def _show_value(value) -> str:
    if not value:
        return "nothing"
    text = repr(value.get("v"))
    return f"{value.get('t')}:{text if len(text) < 80 else text[:60] + '...'}"
