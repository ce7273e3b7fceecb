"""The tester's own model, without a server: where it tells a fault from its own mistake, it must
be right. Run: python3 -m unittest discover -s tests/random_tester -t tests"""

from __future__ import annotations

import base64
import unittest

from random_tester.generator import Generator, VALUES, known_values
from random_tester.model import Model, _logic

DOC = "00000000000000000000000000D00001"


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
