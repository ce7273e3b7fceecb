"""The tester's own model, without a server: where it tells a fault from its own mistake, it must
be right. Run: python3 -m unittest discover -s tests/random_tester -t tests"""

from __future__ import annotations

import base64
import os
import tempfile
import unittest
from pathlib import Path

from random_tester.generator import Generator, VALUES, known_values
from random_tester.model import Model, _logic, written

DOC = "00000000000000000000000000D00001"
FALSE = {"t": "b", "v": False}


def content(text: str) -> str:
    return base64.b64encode(text.encode()).decode()


def n(value: str) -> dict:
    return {"t": "n", "v": value}


class QueryLogic(unittest.TestCase):
    def test_binds_follow_sql_precedence_in_three_valued_logic(self):
        row = {"num": n("1"), "dbl": n("2"), "memo": {"t": "s", "v": ""}}
        one = {"field": "num", "operator": "Equal", "value": n("1")}
        two = {"field": "dbl", "operator": "Equal", "value": n("3")}
        empty = {"field": "memo", "operator": "Equal", "value": {"t": "s", "v": "x"}}
        cases = [
            ([one], True),
            ([one, {**two, "bind": "and"}], False),
            ([one, {**two, "bind": "andNot"}], True),
            # AND before OR: false AND x OR true
            ([two, {**one, "bind": "and"}, {**one, "bind": "or"}], True),
            # A comparison with no value is unknown, and so is its negation.
            ([one, {**empty, "bind": "andNot"}], None),
            ([{"field": "memo", "operator": "IsNull"}], True),
            ([two, {"group": [one, {**two, "bind": "or"}], "bind": "or"}], True),
            ([{"field": "num", "operator": "Between", "value": [n("0"), n("1")]}], True),
            ([{"field": "num", "operator": "In", "value": [n("2"), n("3")]}], False),
        ]
        for conditions, want in cases:
            with self.subTest(conditions=conditions):
                self.assertIs(_logic(conditions, row), want)

    def test_an_empty_text_value_is_compared_as_a_text(self):
        # The server compares with the empty text as SQL does with ''; a stored empty text is
        # no text, so only the NULL rule applies to it.
        text = {"memo": {"t": "s", "v": "plain"}}
        empty = {"memo": {"t": "s", "v": ""}}
        cases = [("Equal", False, None), ("NotEqual", True, None),
                 ("StartsWith", True, None), ("Containing", True, None),
                 ("EndsWith", True, None), ("GreaterThan", True, None),
                 ("LessThanOrEqual", False, None)]
        for operator, on_text, on_empty in cases:
            for case_ins in (False, True):
                condition = {"field": "memo", "operator": operator, "caseIns": case_ins,
                             "value": {"t": "s", "v": ""}}
                with self.subTest(operator=operator, case_ins=case_ins):
                    self.assertIs(_logic([condition], text), on_text)
                    self.assertIs(_logic([condition], empty), on_empty)
        # The failing query found: big = max AND NOT (flag <> false) OR (memo starts with '').
        where = [{"field": "big", "operator": "Equal", "value": {"t": "i", "v": "1"}},
                 {"field": "flag", "operator": "NotEqual", "value": {"t": "b", "v": False},
                  "bind": "andNot"},
                 {"group": [{"field": "memo", "operator": "StartsWith",
                             "value": {"t": "s", "v": ""}}], "bind": "or"}]
        row = {"big": n("0"), "flag": {"t": "b", "v": False}, "memo": {"t": "s", "v": "x"}}
        self.assertIs(_logic(where, row), True)
        # false OR unknown: the row is not selected.
        self.assertIs(_logic(where, {**row, "memo": {"t": "s", "v": ""}}), None)

    def test_case_insensitive_text_folds_every_letter(self):
        row = {"memo": {"t": "s", "v": "\u00e9cole \u00c9COLE"}}
        self.assertIs(_logic([{"field": "memo", "operator": "StartsWith", "caseIns": True,
                               "value": {"t": "s", "v": "\u00c9COLE"}}], row), True)
        self.assertIs(_logic([{"field": "memo", "operator": "StartsWith",
                               "value": {"t": "s", "v": "\u00c9COLE"}}], row), False)


class Journal(unittest.TestCase):
    def entry(self, at, op, step, **info):
        return {"at": str(at), "op": op, "ok": info.pop("ok", True), "step": step, **info}

    def test_a_rolled_back_save_stores_nothing_and_an_open_scope_is_reported(self):
        model = Model([DOC])
        model.expected[DOC] = {"a.txt": b"A0"}
        stored = [{"name": "a.txt", "content": content("E1")}]
        journal = [
            self.entry(0, "scopeOpen", {"op": "scopeOpen"}),
            self.entry(1, "save", {"op": "save", "doc": DOC}, entries=stored, checkedOut=False),
            self.entry(2, "scopeRollback", {"op": "scopeRollback"}),
            self.entry(3, "scopeOpen", {"op": "scopeOpen"}),
        ]
        open_scopes, _ = model.apply_run(0, journal)
        self.assertEqual(model.expected[DOC], {"a.txt": b"A0"})
        self.assertEqual(len(open_scopes), 1)

    def test_a_commit_with_no_scope_held_leaves_a_scope_let_go_open(self):
        model = Model([DOC])
        model.expected[DOC] = {"a.txt": b"A0"}
        stored = [{"name": "a.txt", "content": content("E1")}]
        journal = [
            self.entry(0, "scopeOpen", {"op": "scopeOpen"}),
            self.entry(1, "scopeLetGo", {"op": "scopeLetGo"}),
            self.entry(2, "scopeCommit", {"op": "scopeCommit"}, ok=False, error="no scope"),
            self.entry(3, "save", {"op": "save", "doc": DOC}, entries=stored, checkedOut=False),
        ]
        open_scopes, _ = model.apply_run(0, journal)
        self.assertEqual(model.expected[DOC], {"a.txt": b"A0"})
        self.assertEqual(len(open_scopes), 1)

    def test_a_committed_check_in_is_what_the_second_session_must_read(self):
        model = Model([DOC])
        model.expected[DOC] = {"a.txt": b"A0"}
        stored = [{"name": "r.txt", "content": content("T1")}]
        journal = [
            self.entry(0, "scopeOpen", {"op": "scopeOpen"}),
            self.entry(1, "scopeOpen", {"op": "scopeOpen"}),
            self.entry(2, "checkIn", {"op": "checkIn", "doc": DOC}, entries=stored,
                       checkedOut=False),
            self.entry(3, "scopeCommit", {"op": "scopeCommit"}),
            self.entry(4, "scopeCommit", {"op": "scopeCommit"}),
        ]
        model.apply_run(0, journal)
        read = {"docs": {DOC: {"files": [{"name": "a.txt", "content": content("A0")}]}}}
        findings = model.check_documents(read)
        self.assertEqual({finding.kind for finding in findings}, {"stored"})

    def test_a_save_of_a_document_not_checked_out_sends_no_edit_of_a_copy(self):
        # A check-out a scope rolled back leaves an edited copy and an added file in the list;
        # the save stores the add, and the edited file keeps what the server stores. A list
        # read again shows the folder of every file's name ("z" of "z/").
        reported = [{"name": "a.txt", "content": content("E1")},
                    {"name": "z/", "content": content("T1")}]
        cases = [  # (what the second session reads of a.txt, fails)
            ("A0", False),
            ("E1", True),
        ]
        for read_a, fails in cases:
            with self.subTest(read_a=read_a):
                model = Model([DOC])
                model.expected[DOC] = {"a.txt": b"A0"}
                model.apply_run(0, [self.entry(0, "save", {"op": "save", "doc": DOC},
                                               entries=reported, checkedOut=False)])
                read = {"docs": {DOC: {"files": [
                    {"name": "a.txt", "content": content(read_a)},
                    {"name": "z", "folder": True},
                    {"name": "z/", "content": content("T1")}]}}}
                self.assertEqual([finding.kind for finding in model.check_documents(read)],
                                 ["stored"] if fails else [])

    def test_a_save_after_a_check_in_of_its_scope_keeps_what_the_check_in_stored(self):
        # The check-in stores the edited copy in the open transaction; the save after it (the
        # document no longer checked out) sends no edit and keeps what the check-in stored,
        # not what the server held before the transaction.
        edited = [{"name": "a.txt", "content": content("E1")}]
        cases = [  # (what the second session reads of a.txt, fails)
            ("E1", False),
            ("A0", True),
        ]
        for read_a, fails in cases:
            with self.subTest(read_a=read_a):
                model = Model([DOC])
                model.expected[DOC] = {"a.txt": b"A0"}
                model.apply_run(0, [
                    self.entry(0, "scopeOpen", {"op": "scopeOpen"}),
                    self.entry(1, "checkIn", {"op": "checkIn", "doc": DOC}, entries=edited,
                               checkedOut=False),
                    self.entry(2, "save", {"op": "save", "doc": DOC}, entries=edited,
                               checkedOut=False),
                    self.entry(3, "scopeCommit", {"op": "scopeCommit"}),
                ])
                read = {"docs": {DOC: {"files": [{"name": "a.txt", "content": content(read_a)}]}}}
                self.assertEqual([finding.kind for finding in model.check_documents(read)],
                                 ["stored"] if fails else [])

    def test_an_import_waiting_for_its_save_is_checked_in_only_by_its_own_record_object(self):
        # An import into a document not checked out that changed its fields leaves the check-in
        # to the save of the record object it filled. A save of the document through another
        # group's object (the run's own session after a second session imported) sends no edit
        # of a copy: the document keeps what the server stores.
        imported = [{"name": "a.txt", "content": content("A1"), "modified": True}]
        reported = [{"name": "a.txt", "content": content("A1")}]
        # The import's report: the document reads checked out until the save ("took"); a
        # journal of before that read it not checked out.
        took = {"checkedOut": True, "took": True}
        earlier = {"checkedOut": False}
        undo = self.entry("1.1", "undoCheckOut", {"op": "undoCheckOut", "doc": DOC})
        rollback = self.entry("1.1", "scopeRollback", {"op": "scopeRollback"})
        commit = self.entry("1.1", "scopeCommit", {"op": "scopeCommit"})
        cases = {  # where the import runs, its report, the steps after it: a.txt as read
            "second session, saved by the run's own": ("1.0", took, [], "A0"),
            "second session, an earlier journal": ("1.0", earlier, [], "A0"),
            "the run's own session": ("1", took, [], "A1"),
            "the run's own session, an earlier journal": ("1", earlier, [], "A1"),
            "the run's own session, undone before the save": ("1", took, [undo], "A0"),
            # In a transaction scope: a rollback gives the document back as before the
            # import, and the save sends no edit of a copy; a commit leaves the check-in to it.
            "the run's own session, rolled back with its scope": ("1", took, [rollback], "A0"),
            "the run's own session, committed with its scope": ("1", took, [commit], "A1"),
        }
        for case, (at, report, after, want) in cases.items():
            with self.subTest(case):
                model = Model([DOC])
                model.expected[DOC] = {"a.txt": b"A0"}
                step = self.entry(at, "import", {"op": "import", "doc": DOC},
                                  entries=imported, checkedIn=False, **report)
                opened = [self.entry("0.9", "scopeOpen", {"op": "scopeOpen"})] \
                    if after in ([rollback], [commit]) else []
                group = [{"at": "1", "op": "session", "begin": True}, step,
                         self.entry(1, "session", {"op": "session"})] if "." in at else \
                    [*opened, step, *after]
                model.apply_run(0, [*group, self.entry(2, "save", {"op": "save", "doc": DOC},
                                                       entries=reported, checkedOut=False)])
                self.assertEqual(model.expected[DOC], {"a.txt": want.encode()})

    def test_second_session_scopes_are_its_own(self):
        model = Model([DOC])
        values = {"num": n("1")}
        journal = [
            self.entry(0, "scopeOpen", {"op": "scopeOpen"}),
            {"at": "1", "op": "session", "begin": True},
            self.entry("1.0", "recMake", {"op": "recMake", "key": "K", "vals": values}),
            self.entry(1, "session", {"op": "session"}),
        ]
        open_scopes, _ = model.apply_run(0, journal)
        self.assertIn("K", model.records)
        self.assertEqual(len(open_scopes), 1)

    def test_a_document_saves_in_the_session_that_read_it_while_another_context_is_current(self):
        # The run's own session reads the document in an open scope; a second session's context
        # left open is current for the save, which still goes through the document's session:
        # it belongs to the open transaction, and nothing is stored.
        model = Model([DOC])
        model.expected[DOC] = {"a.txt": b"A0"}
        stored = [{"name": "a.txt", "content": content("E1")}]
        journal = [
            self.entry(0, "scopeOpen", {"op": "scopeOpen"}),
            self.entry(1, "checkOut", {"op": "checkOut", "doc": DOC}),
            {"at": "2", "op": "session", "begin": True, "leaveOpen": True},
            self.entry(2, "session", {"op": "session", "leaveOpen": True}),
            self.entry(3, "save", {"op": "save", "doc": DOC}, entries=stored, checkedOut=True),
        ]
        open_scopes, _ = model.apply_run(0, journal)
        self.assertEqual(model.expected[DOC], {"a.txt": b"A0"})
        self.assertNotIn(DOC, model.working)
        self.assertEqual(len(open_scopes), 1)

    def test_a_record_not_found_has_no_object_and_a_make_belongs_to_its_session(self):
        model = Model([DOC])
        journal = [
            self.entry(0, "recEdit", {"op": "recEdit", "key": "K", "vals": {"num": n("7")}},
                       ok=False, unheld=True),
            {"at": "1", "op": "session", "begin": True},
            self.entry("1.0", "scopeOpen", {"op": "scopeOpen"}),
            self.entry("1.1", "recMake", {"op": "recMake", "key": "K", "vals": {"dbl": n("2")}}),
            self.entry(1, "session", {"op": "session", "leaveOpen": True}),
            self.entry(2, "recMake", {"op": "recMake", "key": "L", "vals": {"num": n("1")}}),
            self.entry(3, "recDelete", {"op": "recDelete", "key": "L"}),
            self.entry(4, "recEdit", {"op": "recEdit", "key": "L", "vals": {"num": n("2")}},
                       ok=False, unheld=True),
        ]
        open_scopes, _ = model.apply_run(0, journal)
        # The make waits in the second session's scope, left open: nothing is stored.
        self.assertEqual([context for context, _ in open_scopes], ["1"])
        self.assertEqual(model.records, {})
        self.assertEqual(open_scopes[0][1].records["K"],
                         {"name": {"t": "s", "v": "K"}, "dbl": n("2")})
        self.assertEqual(model.dirty, {})

    def test_a_transaction_that_rolls_back_gives_its_records_back_what_they_held_unsaved(self):
        old = {"t": "d", "v": "2000-01-01T00:00:00.000Z"}
        new = {"t": "d", "v": "2024-02-29T00:00:00.000Z"}
        name = {"t": "s", "v": "K"}
        made = self.entry(0, "recMake", {"op": "recMake", "key": "K", "vals": {"day": old}})
        edit = self.entry(4, "recEdit", {"op": "recEdit", "key": "K", "vals": {"flag": FALSE}})
        rollback = self.entry(3, "scopeRollback", {"op": "scopeRollback"})
        unknown = self.entry(3, "scopeCommit", {"op": "scopeCommit"}, ok=False,
                             error="whether its work was stored is not known")
        cases = {
            # The object goes back to its state before its first save in the transaction:
            # the Date it held unsaved then is sent again, the later edit's number is not.
            "edited in the scope": ([made], [
                self.entry(2, "recEdit", {"op": "recEdit", "key": "K", "vals": {"day": new}}),
                self.entry(2, "recEdit", {"op": "recEdit", "key": "K", "vals": {"num": n("7")}}),
            ], rollback, {"name": name, "day": new, "flag": FALSE}),
            # Made in the scope, the object is new again: its next save stores all of it.
            "made in the scope": ([], [made], rollback, {"name": name, "day": old, "flag": FALSE}),
            # A commit whose outcome is not known leaves the object as saved.
            "commit not known": ([made], [
                self.entry(2, "recEdit", {"op": "recEdit", "key": "K", "vals": {"num": n("7")}}),
            ], unknown, {"name": name, "day": old, "flag": FALSE}),
        }
        for case, (before, inside, end, stored) in cases.items():
            with self.subTest(case):
                model = Model([DOC])
                journal = [*before, self.entry(1, "scopeOpen", {"op": "scopeOpen"}), *inside,
                           end, edit]
                model.apply_run(0, journal)
                self.assertEqual(model.records["K"], stored)

    def test_tokens_die_only_by_the_scripts_own_overwrite_delete_or_undo(self):
        model = Model([DOC])
        journal = [
            self.entry(0, "write", {"op": "write", "doc": DOC, "token": "T1"}, id="E1"),
            self.entry(1, "write", {"op": "write", "doc": DOC, "token": "T2"}, id="E1"),
            self.entry(2, "write", {"op": "write", "doc": DOC, "token": "T3"}, id="E2"),
            self.entry(3, "rename", {"op": "rename", "doc": DOC}, id="E2", ids=["E2"],
                       checkedOut=True),
            self.entry(4, "scopeOpen", {"op": "scopeOpen"}),
            self.entry(5, "write", {"op": "write", "doc": DOC, "token": "T4"}, id="E3"),
            self.entry(6, "scopeRollback", {"op": "scopeRollback"}),
            self.entry(7, "delete", {"op": "delete", "doc": DOC}, id="E2", ids=["E2"],
                       checkedOut=True),
        ]
        model.apply_run(0, journal)
        alive = {text for text, token in model.tokens.items() if token.alive}
        self.assertEqual(alive, {"T2", "T4"})


class Rebase(unittest.TestCase):
    """A reading taken as the new base: a Boolean read false may hold no value."""

    ROW = {"name": {"t": "s", "v": "K"}, "num": {"t": "null"}, "flag": FALSE, "dbl": n("2")}
    FLAG_IS_NULL = {"prefix": "K", "where": [{"field": "flag", "operator": "IsNull"}],
                    "road": "select", "fields": ["name"]}

    def rebased(self, nulls) -> Model:
        model = Model([DOC])
        dump = {"docs": {}, "roads": {"select": [self.ROW]}}
        if nulls is not None:
            dump["nulls"] = nulls
        model.rebase_on(dump)
        return model

    def test_a_boolean_read_false_is_a_stored_false_only_when_isnull_does_not_find_it(self):
        cases = [
            ({"flag": ["K"], "num": ["K"]}, {"name", "dbl"}),
            ({"flag": [], "num": ["K"]}, {"name", "dbl", "flag"}),
            # IsNull could not be read: a false is not known to be stored.
            ({"flag": "refused", "num": "refused"}, {"name", "dbl"}),
            (None, {"name", "dbl"}),
        ]
        for nulls, fields in cases:
            with self.subTest(nulls=nulls):
                self.assertEqual(set(self.rebased(nulls).records["K"]), fields)

    def test_a_query_on_a_boolean_held_as_none_is_not_judged_by_the_false_it_reads(self):
        model = self.rebased({"flag": ["K"]})
        model.check_query(self.FLAG_IS_NULL, [{"name": {"t": "s", "v": "K"}}], 1)
        self.assertEqual(model.query_findings, [])
        model = self.rebased({"flag": []})
        model.check_query(self.FLAG_IS_NULL, [{"name": {"t": "s", "v": "K"}}], 1)
        self.assertEqual(len(model.query_findings), 1)

    def test_a_stored_boolean_that_isnull_finds_is_reported_lost(self):
        model = Model([DOC])
        model.records["K"] = {"name": {"t": "s", "v": "K"}, "flag": FALSE}
        model.records["L"] = {"name": {"t": "s", "v": "L"}}
        findings = model.check_records({"nulls": {"flag": ["K", "L"], "num": ["K", "L"]}})
        self.assertEqual([str(finding) for finding in findings],
                         ["[value] record K: field flag stored b:False holds no value "
                          "(IsNull finds it)"])


class FakeServer:
    def __init__(self, files):
        self.files = files

    def current_files(self, doc):
        return [("V1", name, data) for name, data in self.files]


class Tokens(unittest.TestCase):
    def model_with(self, step):
        model = Model([DOC])
        model.apply_run(0, [{"at": "0", "op": "write", "ok": True, "id": "E1",
                             "step": {"op": "write", "doc": DOC, **step}}])
        return model

    def test_a_token_counts_only_as_a_whole_file(self):
        token = "<tok s0 r0 n1>"
        padded = {"token": token, "pad": 300}
        whole = written(padded)
        cases = [  # (step, server files, cache file, lost)
            ({"token": token}, [("a.txt", token.encode())], None, False),
            ({"token": token}, [("a.txt", token.encode()[:-1])], None, True),
            ({"token": token}, [("a.txt", token.encode() + b"x")], None, True),
            ({"token": token}, [], token.encode(), False),
            ({"token": token}, [], b"x" + token.encode(), True),
            (padded, [("a.txt", whole)], None, False),
            (padded, [("a.txt", whole[:-1])], whole[:-1], True),
        ]
        for step, files, cached, lost in cases:
            with self.subTest(step=step, files=files, cached=cached):
                model = self.model_with(step)
                with tempfile.TemporaryDirectory() as home:
                    if cached is not None:
                        folder = os.path.join(home, DOC)
                        os.makedirs(folder)
                        with open(os.path.join(folder, "a.txt"), "wb") as file:
                            file.write(cached)
                    findings = model.check_tokens(FakeServer(files), Path(home))
                self.assertEqual(bool(findings), lost)
                self.assertEqual(bool(model.cache_only), cached is not None and not lost)

    def test_the_next_run_shows_a_cached_text_at_its_entry_or_names_its_copy(self):
        token = "<tok s0 r0 n1>"
        path = f"/home/x/{DOC}/a.txt"
        shown = content(token)
        cases = [  # (probe item, fails)
            ({"found": True, "modified": True, "after": shown}, False),
            ({"found": True, "modified": False, "after": shown}, True),
            # Not checked out, the entry shows the edit as modified once it is checked out.
            ({"found": True, "modified": False, "after": shown, "checkedOut": False}, False),
            ({"found": True, "modified": False, "after": content("B0"), "checkedOut": False},
             True),
            ({"found": True, "modified": False, "after": content("B0")}, True),
            ({"found": True, "modified": True, "after": content("B0"),
              "error": f'The working copy "{path}" holds unsaved changes'}, False),
            ({"found": True, "error": "Refused"}, True),
            ({"found": False}, True),
        ]
        for item, fails in cases:
            with self.subTest(item=item):
                model = self.model_with({"token": token})
                model.cache_only = {DOC: {"E1": (model.tokens[token], [path])}}
                findings = model.check_probe(DOC, [{"id": "E1", **item}], 1)
                self.assertEqual([finding.kind for finding in findings],
                                 ["unshown"] if fails else [])

    def test_an_add_never_saved_ends_with_its_run_and_a_saved_one_is_shown(self):
        token = "<tok s0 r0 n1>"
        path = f"/home/x/{DOC}/n.txt"
        shown = content(token)
        save = {"op": "save", "ok": True, "checkedOut": True,
                "entries": [{"name": "n.txt", "id": "E1"}], "step": {"op": "save", "doc": DOC}}
        cases = [  # (journal after the add, probe item, fails)
            ([], {"found": False}, False),
            ([], {"found": True, "modified": True, "after": shown}, False),
            ([], {"found": True, "modified": False, "after": content("B0")}, True),
            ([save], {"found": False}, True),
            ([save], {"found": True, "modified": True, "after": shown}, False),
        ]
        for after_add, item, fails in cases:
            with self.subTest(saved=bool(after_add), item=item):
                model = Model([DOC])
                model.apply_run(0, [{"at": "0", "op": "add", "ok": True, "id": "E1",
                                     "step": {"op": "add", "doc": DOC, "name": "n.txt",
                                              "token": token}}] + after_add)
                model.cache_only = {DOC: {"E1": (model.tokens[token], [path])}}
                findings = model.check_probe(DOC, [{"id": "E1", **item}], 1)
                self.assertEqual([finding.kind for finding in findings],
                                 ["unshown"] if fails else [])


class Generated(unittest.TestCase):
    def test_a_seed_gives_one_sequence(self):
        areas = {"documents", "records", "scopes", "side", "faults"}
        self.assertEqual(Generator(7, 1, areas).sequence_of_runs(4),
                         Generator(7, 1, areas).sequence_of_runs(4))
        self.assertNotEqual(Generator(7, 1, areas).sequence_of_runs(4),
                            Generator(7, 2, areas).sequence_of_runs(4))

    def test_known_values_are_values_of_the_table(self):
        table = {(field, value["v"]) for field, values in VALUES.items() for value in values}
        import json
        for field, value in known_values():
            self.assertIn((field, json.loads(value)), table)


if __name__ == "__main__":
    unittest.main()
