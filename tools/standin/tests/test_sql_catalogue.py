"""SQL from the seed's list: "/record/query/runsql" and "/record/query/runproc" answer exactly
listed statements with their typed tables; nothing a client sends runs as SQL."""

from __future__ import annotations

import copy
import unittest

from orvandel_standin import sql_catalogue
from orvandel_standin.tdata import read_binary
from orvandel_standin.variants import VT_BOOL, VT_I4, VT_I8, VT_R8

from .support import DEFAULT_SEED, ServedTestCase, param

SQL_SEED = [
    {"sql": "select NAME, count(*) from ORDERS group by NAME",
     "result": {"columns": [{"name": "NAME", "type": "text"},
                            {"name": "count(*)", "type": "integer"}],
                "rows": [["Alma", 2], ["Berit", None]]}},
    {"sql": "select * from T where A = :A",
     "params": [{"name": "A", "value": 7}],
     "result": {"columns": [{"name": "BIG", "type": "largeint"}, {"name": "F", "type": "float"},
                            {"name": "B", "type": "boolean"}],
                "rows": [[2 ** 40, 2.5, True]]}},
    {"sql": "update T set A = 1", "result": None},
    {"procedure": "refresh", "params": [{"name": "DAYS", "value": 5}], "result": None},
]


class CatalogueTest(unittest.TestCase):
    def test_entries_that_are_wrong_name_themselves(self):
        for entries, message in [
            ({}, "expected a JSON array"),
            ([{"sql": ""}], "entry 0: needs one non-empty sql or procedure text"),
            ([{"sql": "x", "procedure": "y"}], "entry 0: needs one"),
            ([{"sql": "x", "extra": 1}], "entry 0: expected sql or procedure"),
            ([{"sql": "x"}, {"sql": "y", "params": [{"name": 1, "value": 2}]}],
             "entry 1: a parameter must be"),
            ([{"sql": "x", "result": {"columns": [{"name": "A", "type": "blob"}], "rows": []}}],
             "entry 0: every column needs a name"),
            ([{"sql": "x", "result": {"columns": [{"name": "A", "type": "text"}],
                                      "rows": [[1, 2]]}}],
             "entry 0: a row must hold 1 values"),
        ]:
            with self.subTest(entries=entries), self.assertRaises(ValueError) as raised:
                sql_catalogue.load(entries)
            self.assertIn(message, str(raised.exception))

    def test_only_the_exact_statement_and_parameters_match(self):
        catalogue = sql_catalogue.load(SQL_SEED)
        found = sql_catalogue.find(catalogue, sql_catalogue.SQL, "select * from T where A = :A",
                                   sql_catalogue.sent_params('[{"name": "a", "value": 7}]'))
        self.assertIs(found, catalogue[1])
        for kind, text, sent in [
            (sql_catalogue.SQL, "select * from T where A = :A", "[]"),
            (sql_catalogue.SQL, "select * from T where A = :A", '[{"name": "A", "value": 8}]'),
            (sql_catalogue.SQL, "select * from T where A = :A ", '[{"name": "A", "value": 7}]'),
            (sql_catalogue.PROCEDURE, "update T set A = 1", ""),
            (sql_catalogue.SQL, "refresh", '[{"name": "DAYS", "value": 5}]'),
        ]:
            with self.subTest(text=text, sent=sent):
                self.assertIsNone(sql_catalogue.find(catalogue, kind, text,
                                                     sql_catalogue.sent_params(sent)))
        with self.assertRaises(ValueError):
            sql_catalogue.sent_params('{"name": "A"}')


class RequestTest(ServedTestCase):
    @classmethod
    def seed_files(cls) -> dict:
        seed = copy.deepcopy(DEFAULT_SEED)
        seed["sql.json"] = SQL_SEED
        return seed

    def test_listed_statements_answer_their_tables(self):
        root = self.logged_in("root", "rootpw")
        reply = root.request("/record/query/runsql",
                             [param("storage", ""),
                              param("sql", "select NAME, count(*) from ORDERS group by NAME")])
        self.assertTrue(reply.success, reply.document)
        table = read_binary(reply.attachments[0])
        self.assertEqual(table.fields, ["NAME", "count(*)"])
        self.assertEqual([value.value for value in table.records[0]], ["Alma", 2])
        self.assertEqual(table.records[0][1].vt, VT_I4)

        reply = root.request("/record/query/runsql",
                             [param("sql", "select * from T where A = :A"),
                              param("params", [{"name": "A", "value": 7}])])
        self.assertTrue(reply.success, reply.document)
        row = read_binary(reply.attachments[0]).records[0]
        self.assertEqual([value.vt for value in row], [VT_I8, VT_R8, VT_BOOL])
        self.assertEqual([value.value for value in row], [2 ** 40, 2.5, True])

        for path, params in [("/record/query/runsql", [param("sql", "update T set A = 1")]),
                             ("/record/query/runproc",
                              [param("sql", "refresh"),
                               param("params", '[{"name": "DAYS", "value": 5}]')])]:
            with self.subTest(path=path):
                reply = root.request(path, params)
                self.assertTrue(reply.success, reply.document)
                self.assertEqual(reply.attachments, [])

    def test_anything_else_is_refused(self):
        root = self.logged_in("root", "rootpw")
        for path, params, message in [
            ("/record/query/runsql", [param("sql", "delete from SYS$GRANTEE")],
             "runs no SQL that its seed does not list"),
            ("/record/query/runsql", [param("sql", "select * from T where A = :A"),
                                      param("params", [{"name": "A", "value": "7; drop"}])],
             "runs no SQL that its seed does not list"),
            ("/record/query/runproc", [param("sql", "refresh")],
             "runs no SQL procedure that its seed does not list"),
            ("/record/query/runsql", [param("sql", "x"), param("params", 5)],
             "params is not a parameter list"),
        ]:
            with self.subTest(params=params):
                reply = root.request(path, params)
                self.assertFalse(reply.success)
                self.assertIn(message, reply.error_lines()["Description"])
        alice = self.logged_in("alice", "wonder land")
        reply = alice.request("/record/query/runsql",
                              [param("sql", "update T set A = 1")])
        self.assertFalse(reply.success)
        self.assertIn("alice may not execute SQL", reply.error_lines()["Description"])


if __name__ == "__main__":
    unittest.main()
