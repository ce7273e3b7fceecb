"""Client queries as SQL: the query model's golden documents over a catalogue of their tables,
the class chain, record rights, and a table of documents that must not reach SQL."""

from __future__ import annotations

import copy
import json
import unittest
from pathlib import Path

from orvandel_standin import query_sql
from orvandel_standin.classes import catalogue_of, insert_record, to_stored, to_variant
from orvandel_standin.conditions import ConditionSQL, order_by
from orvandel_standin.errors import ServerError
from orvandel_standin.query_sql import QueryError, QuerySQL
from orvandel_standin.variants import date, days_to_iso

from .test_records import seeded

GOLDENS = Path(__file__).resolve().parents[3] / "tests" / "fixtures" / "query_model"
CALLER = "00000000000000000000000000000002"
OTHER = "00000000000000000000000000000003"


def fields(*names_and_types):
    return [{"name": name, "type": data_type} for name, data_type in names_and_types]


CLASSES = [
    {"NAME": "CUSTOMER", "fields": fields(("NAME", "dtVarString"), ("KIND", "dtInteger"),
                                          ("BALANCE", "dtDouble"), ("CREATED", "dtDateTime"),
                                          ("VIP", "dtBoolean"), ("COUNT64", "dtLargeint"),
                                          ("RATE", "dtDouble"), ("BORN", "dtDateTime"),
                                          ("PHOTO", "dtBlob"), ("PERIOD", "dtDateTime"),
                                          ("TAGS", "dtVarString"))},
    {"NAME": "ADDRESS", "fields": fields(("CUSTOMER", "dtFixString"), ("CITY", "dtVarString"),
                                         ("ZIP", "dtVarString"), ("COUNTRY", "dtFixString"))},
    {"NAME": "COUNTRY", "fields": fields(("LABEL", "dtVarString"), ("ACTIVE", "dtVarString"))},
    {"NAME": "ORDERS", "fields": fields(("CUSTOMER", "dtFixString"))},
    {"NAME": "NOTE", "fields": fields(("OWNER", "dtFixString"))},
    {"NAME": "A", "FLAGS": ["HasSecurity", "MonitorUserAccess"],
     "fields": fields(("NAME", "dtVarString"))},
    {"NAME": "B", "BASE": "A", "FLAGS": ["HasSecurity"], "fields": fields(("AMOUNT", "dtInteger"))},
    {"NAME": "C", "BASE": "B", "FLAGS": ["HasSecurity"], "fields": fields(("NOTE", "dtVarString"))},
]


class FakeCaller:
    """The caller of the query: sees records whose access list names it."""

    def __init__(self, storage, admin: bool = False) -> None:
        self.storage = storage
        self.id = CALLER
        self.admin = admin

    def sees(self, data_class, acl: str) -> bool:
        return self.admin or not data_class.has_security or "demo" in acl

    def require(self, data_class, record_id, code) -> None:
        pass


def golden(name: str) -> dict:
    return json.loads((GOLDENS / f"{name}.json").read_text(encoding="utf-8"))


def chain_query(where=None, **more) -> dict:
    return {"from": [{"table": "A", "alias": "x_A"},
                     {"table": "B", "alias": "x_B", "joinType": "inner join",
                      "joinOn": [{"left": "x_A.ID", "right": "x_B.ID"}]},
                     {"table": "C", "alias": "x_C", "joinType": "inner join",
                      "joinOn": [{"left": "x_B.ID", "right": "x_C.ID"}]}],
            "where": where or [], **more}


class QuerySQLTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = seeded({"classes.json": CLASSES})
        query_sql.install(cls.storage)
        catalogue = catalogue_of(cls.storage)
        for index, (name, acl) in enumerate((("alpha", "demo=Full"), ("beta", ""),
                                             ("gamma", "demo=r"))):
            record_id = f"{index + 1:032X}"
            insert_record(cls.storage, catalogue.get("C"),
                          {"ID": record_id, "NAME": name, "AMOUNT": index * 10, "NOTE": "n"}, "")
            cls.storage.set_acl("C", record_id, acl)
        insert_record(cls.storage, catalogue.get("B"),
                      {"ID": "F" * 32, "NAME": "only b", "AMOUNT": 99}, "")
        cls.storage.set_acl("B", "F" * 32, "demo=Full")

    @classmethod
    def tearDownClass(cls):
        cls.storage.close()

    def run_select(self, document, admin: bool = False):
        caller = FakeCaller(self.storage, admin)
        query_sql._current.caller = caller
        try:
            statement = QuerySQL(caller).select(document)
            return self.storage.execute(statement.sql, statement.binds)
        finally:
            query_sql._current.caller = None

    def test_the_goldens_become_sql_that_runs(self):
        for name in ("select", "update", "delete"):
            with self.subTest(name):
                self.assertEqual(self.run_select(golden(name)), [])

    def test_insert_golden_values_are_checked_against_column_types(self):
        document = golden("insert")
        caller = FakeCaller(self.storage)
        with self.assertRaisesRegex(ServerError, "PERIOD"):
            query_sql._chain_values(QuerySQL(caller), document, "/record/query/insert")

    def test_the_class_chain_holds_the_records_of_derived_classes(self):
        rows = self.run_select(chain_query(fields=[{"table": "x_A", "name": "NAME"}],
                                           order=[{"field": "x_A.NAME", "sort": "asc"}]))
        # beta's access list does not name the caller; only b is no C.
        self.assertEqual([row["NAME"] for row in rows], ["alpha", "gamma"])
        rows = self.run_select({"from": [{"table": "B"}], "fields": [
            {"name": "AMOUNT", "aggr": "SUM", "alias": "TOTAL"},
            {"name": "*", "aggr": "COUNT", "alias": "N"}]}, admin=True)
        self.assertEqual((rows[0]["TOTAL"], rows[0]["N"]), (0 + 10 + 20 + 99, 4))

    def test_aggregates_of_one_field_each_have_their_column(self):
        from orvandel_standin.tdata import write_binary
        caller = FakeCaller(self.storage, admin=True)
        query_sql._current.caller = caller
        self.addCleanup(setattr, query_sql._current, "caller", None)
        both = [{"name": "AMOUNT", "aggr": "SUM"}, {"name": "AMOUNT", "aggr": "MAX"}]
        for grouped in (False, True):
            with self.subTest(grouped=grouped):
                document = {"from": [{"table": "B"}],
                            "fields": ([{"name": "NAME"}] if grouped else []) + both}
                if grouped:
                    document["group"] = [{"field": "NAME"}]
                    document["order"] = [{"field": "NAME", "sort": "asc"}]
                statement = QuerySQL(caller).select(document)
                table = query_sql._table(statement, self.storage.execute(statement.sql,
                                                                          statement.binds))
                write_binary(table)  # the reply can be written
                self.assertEqual(table.fields, (["NAME"] if grouped else []) + ["AMOUNT"] * 2)
                rows = [[cell.value for cell in record] for record in table.records]
                expected = ([["alpha", 0, 0], ["beta", 10, 10], ["gamma", 20, 20],
                             ["only b", 99, 99]] if grouped else [[129, 99]])
                self.assertEqual(rows, expected)

    def test_having_and_orders_take_the_value_of_an_aggregate(self):
        # B's amounts by name: alpha 0, beta 10, gamma 20, only b 99.
        def names(**more):
            document = {"from": [{"table": "B", "alias": "b"}], "fields": [{"name": "NAME"}],
                        "group": [{"field": "b.NAME"}], **more}
            return [row["NAME"] for row in self.run_select(document, admin=True)]

        having = {"items": [{"field": "SUM(b.AMOUNT)", "condition": "greater than",
                             "value": 15}]}
        self.assertEqual(names(having=having, order=[{"field": "NAME"}]), ["gamma", "only b"])
        having = {"items": [{"field": "COUNT(*)", "condition": "equal", "value": 1},
                            {"bind": "and", "field": "MAX(b.AMOUNT)", "condition": "equal",
                             "flags": "[Field]", "value": "SUM(b.AMOUNT)"}]}
        self.assertEqual(len(names(having=having)), 4)
        self.assertEqual(names(order=[{"field": "SUM(b.AMOUNT)", "sort": "desc"}]),
                         ["only b", "gamma", "beta", "alpha"])
        with self.assertRaisesRegex(QueryError, "not an aggregate"):
            names(order=[{"field": "SUM(*)", "sort": "desc"}])
        # Without groups an aggregate is ordered by or compared only in a select of aggregates.
        def ungrouped(fields, **more):
            document = {"from": [{"table": "B", "alias": "b"}], "fields": fields, **more}
            return self.run_select(document, admin=True)

        total = [{"name": "AMOUNT", "table": "b", "aggr": "SUM"}]
        for more, message in (
                ({"order": [{"field": "SUM(b.AMOUNT)"}]}, "The order by SUM.b.AMOUNT. sorts by "
                                                         "an aggregate of groups"),
                ({"having": {"items": [{"field": "SUM(b.AMOUNT)", "condition": "greater than",
                                        "value": 0}]}},
                 "A having condition compares the aggregates of groups")):
            with self.subTest(more=more):
                with self.assertRaisesRegex(QueryError, message):
                    ungrouped([{"name": "NAME"}], **more)
                self.assertEqual(len(ungrouped(total, **more)), 1)
        # A bracket of nothing would hold for every row.
        with self.assertRaisesRegex(QueryError, "A bracket of the where holds no condition"):
            ungrouped([{"name": "NAME"}], where=[{"items": []}])
        # The client sends a double as its text: an aggregate compares with the number it
        # writes (as text, it would sort after every number), MIN and MAX as their column's.
        cases = [
            ("AVG(b.AMOUNT)", "less than", "10.5", ["alpha", "beta"]),
            ("SUM(b.AMOUNT)", "between", {"kind": "array", "type": "variant",
                                           "value": ["9.5", 20]}, ["beta", "gamma"]),
            ("MAX(b.AMOUNT)", "greater than", "19", ["gamma", "only b"]),
            ("COUNT(*)", "equal", "1", ["alpha", "beta", "gamma", "only b"]),
            ("MIN(b.NAME)", "greater than", "beta", ["gamma", "only b"]),
        ]
        for field, condition, value, expected in cases:
            with self.subTest(field=field, value=value):
                having = {"items": [{"field": field, "condition": condition, "value": value}]}
                self.assertEqual(names(having=having, order=[{"field": "NAME"}]), expected)
        with self.assertRaisesRegex(QueryError, "the value of SUM.b.AMOUNT.: 'x' is not a number"):
            names(having={"items": [{"field": "SUM(b.AMOUNT)", "value": "x"}]})

    def test_security_joins_in_their_shapes_pass(self):
        document = chain_query()
        document["from"] += [
            {"table": "V_RIGHTS", "joinType": "inner join",
             "joinOn": [{"left": "V_RIGHTS.ID", "right": "x_A.ID"},
                        {"bind": "and", "left": "V_RIGHTS.GRANTEE", "right": f"'{CALLER}'"}]},
            {"table": "A$A", "joinType": "left outer join",
             "joinOn": [{"left": "A$A.ID", "right": "x_A.ID"},
                        {"bind": "and", "left": "A$A.ACSUSR", "right": f"'{CALLER}'"}]}]
        document["fields"] = [{"table": "x_C", "name": "NOTE"}, {"table": "A$A",
                                                                 "name": "ACSDAT"}]
        self.assertEqual(len(self.run_select(document)), 2)
        # The rights bring each record's access list.
        document["fields"] = [{"table": "x_C", "name": "NAME"}, {"name": "ACL"}]
        rows = self.run_select(document)
        self.assertEqual(sorted((row["NAME"], row["ACL"]) for row in rows),
                         [("alpha", "demo=Full"), ("gamma", "demo=r")])

    def test_documents_that_must_not_reach_sql_are_refused_clearly(self):
        def with_from(entry):
            document = chain_query()
            document["from"].append(entry)
            return document

        def nested(depth):
            node = {"table": "x_A", "field": "NAME", "value": "a"}
            for _ in range(depth):
                node = {"items": [node]}
            return chain_query([node])

        rights = {"table": "V_RIGHTS", "joinType": "inner join",
                  "joinOn": [{"left": "V_RIGHTS.ID", "right": "x_A.ID"},
                             {"bind": "and", "left": "V_RIGHTS.GRANTEE", "right": f"'{OTHER}'"}]}
        cases = [
            ("unknown table", {"from": [{"table": "sqlite_master"}]}, "no table named"),
            ("class table by storage name", {"from": [{"table": "class_A"}]}, "no table named"),
            ("quoted column", chain_query([{"table": "x_A", "field": 'NAME" OR 1=1 --',
                                            "value": "a"}]), "not a plain name"),
            ("join type with ;", with_from({"table": "NOTE", "joinType": "inner join; drop"}),
             "not a join type"),
            ("sort with drop", chain_query(order=[{"field": "x_A.NAME", "sort": "asc; drop"}]),
             "neither asc nor desc"),
            ("aggregate injection", chain_query(fields=[{"table": "x_A", "name": "NAME",
                                                         "aggr": "SUM(x)); --"}]),
             "is not one of"),
            ("having injection", chain_query(group=[{"field": "x_A.NAME"}],
                                             having={"items": [{"field": "SUM(x)); --",
                                                                "value": 1}]}),
             "not a plain name"),
            ("sql", {"sql": {"select": "SELECT 1"}, "from": [{"table": "A"}]}, "SQL text"),
            ("another grantee", with_from(rights), "caller's own"),
            ("rights view first", {"from": [{"table": "V_RIGHTS"}]}, "no table named"),
            ("bind word", chain_query([{"bind": "or 1=1 or", "table": "x_A", "field": "NAME",
                                        "value": "a"}]), "not a bind word"),
            ("operator word", chain_query([{"table": "x_A", "field": "NAME",
                                            "condition": "= 1 or", "value": "a"}]),
             "Unknown condition operator"),
            ("flag", chain_query([{"table": "x_A", "field": "NAME", "flags": "[Raw]",
                                   "value": "a"}]), "not a condition flag"),
            ("alias", {"from": [{"table": "A", "alias": 'a" --'}]}, "not a plain name"),
            ("field value", chain_query([{"table": "x_A", "field": "NAME", "flags": "[Field]",
                                          "value": "1; drop"}]), "not a plain name"),
            ("nested past the cap", nested(query_sql.MAX_DEPTH + 1), "nests deeper"),
        ]
        for name, document, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(ServerError, message):
                    self.run_select(document)
        self.assertEqual(len(self.run_select(chain_query(), admin=True)), 3)
        self.assertEqual(len(self.run_select(nested(query_sql.MAX_DEPTH - 1), admin=True)), 0)

    def test_quoted_text_matches_literally(self):
        for value in ("'; DROP TABLE class_A; --", "alpha' OR '1'='1"):
            document = chain_query([{"table": "x_A", "field": "NAME", "value": value}])
            self.assertEqual(self.run_select(document), [])
        literal = copy.deepcopy(chain_query())
        literal["from"][1]["joinOn"].append({"bind": "and", "left": "x_B.NAME",
                                             "right": "'alpha'"})
        self.assertEqual(len(self.run_select(literal, admin=True)), 1)
        self.assertEqual(len(self.run_select(chain_query(), admin=True)), 3)

    def test_conditions_of_the_client(self):
        cases = [
            ([{"table": "x_A", "field": "NAME", "condition": "in",
               "value": {"kind": "array", "type": "variant", "value": ["alpha", "beta"]}}],
             ["alpha", "beta"]),
            ([{"table": "x_B", "field": "AMOUNT", "condition": "between",
               "value": {"kind": "array", "type": "variant", "value": [5, 25]}}],
             ["beta", "gamma"]),
            ([{"table": "x_A", "field": "NAME", "condition": "like", "value": "AL%",
               "flags": "[CaseInsensitive]"}], ["alpha"]),
            ([{"table": "x_A", "field": "NAME", "condition": "starts with", "value": "g"},
              {"bind": "or not", "items": [{"table": "x_B", "field": "AMOUNT",
                                            "condition": "greater than", "value": 0}]}],
             ["alpha", "gamma"]),
            ([{"table": "x_A", "field": "NAME", "value": "x_C.NOTE", "flags": "[Field]"}], []),
            ([{"table": "x_A", "field": "CUSR", "condition": "user"}], []),
            ([{"hasExists": True, "exists": {"from": [{"table": "B", "alias": "o"}],
                                             "where": [{"table": "o", "field": "ID",
                                                        "value": "x_A.ID", "flags": "[Field]"},
                                                       {"bind": "and", "table": "o",
                                                        "field": "AMOUNT", "value": 20}]}}],
             ["gamma"]),
        ]
        for where, expected in cases:
            with self.subTest(json.dumps(where)[:60]):
                document = chain_query(where, fields=[{"table": "x_A", "name": "NAME"}])
                rows = self.run_select(document, admin=True)
                self.assertEqual(sorted(row["NAME"] for row in rows), expected)

    def test_limit_offset_group_and_order(self):
        document = chain_query(fields=[{"table": "x_C", "name": "NOTE"},
                                       {"name": "*", "aggr": "COUNT", "alias": "N"}],
                               group=[{"field": "x_C.NOTE"}])
        self.assertEqual(self.run_select(document, admin=True), [{"NOTE": "n", "N": 3}])
        document = chain_query(fields=[{"table": "x_A", "name": "NAME"}],
                               order=[{"field": "x_A.NAME", "sort": "desc"}], limit=1, offset=1)
        self.assertEqual(self.run_select(document, admin=True), [{"NAME": "beta"}])
        with self.assertRaises(QueryError):
            self.run_select(chain_query(limit=-1))

    def test_right_and_full_joins_keep_the_rows_without_partner(self):
        # B holds its own record and those of C; only its own has no C.
        for join in ("right outer join", "full join"):
            with self.subTest(join):
                document = {"from": [{"table": "C", "alias": "c"},
                                     {"table": "B", "alias": "b", "joinType": join,
                                      "joinOn": [{"left": "c.ID", "right": "b.ID"}]}],
                            "fields": [{"table": "c", "name": "NAME", "alias": "C_NAME"},
                                       {"table": "b", "name": "NAME", "alias": "B_NAME"}],
                            "order": [{"field": "b.NAME", "sort": "asc"}]}
                rows = self.run_select(document, admin=True)
                self.assertEqual([(row["C_NAME"], row["B_NAME"]) for row in rows],
                                 [("alpha", "alpha"), ("beta", "beta"), ("gamma", "gamma"),
                                  (None, "only b")])


# Customers whose names differ in the case of letters beyond ASCII, or are empty or missing; their
# numbers beyond the range where text order and number order agree.
FOLD_ROWS = [("ÉCOLE", 2, 10.5, True), ("école", 10, 2.25, False), ("Ärger", 149, 0.1, True),
             ("ärger", 1000, 0.3, False), ("ΩMEGA", -5, 1e20, True), ("ωmega", 0, 0.0, False),
             ("ǅemal", 7, 99.0, True), ("Ǆemal", 31, 3.5, False), ("ÏLE", 9, 9.0, True),
             ("plain", 20, 20.0, False), ("", 3, 3.0, True), (None, 4, 4.0, False)]


class FoldAndNullTest(unittest.TestCase):
    """Case-insensitive conditions fold every cased letter and only on texts; IsNull of a text
    is one rule in queries and record reads. Expected rows are computed here from the rows
    stored."""

    @classmethod
    def setUpClass(cls):
        cls.storage = seeded({"classes.json": CLASSES})
        query_sql.install(cls.storage)
        cls.customer = catalogue_of(cls.storage).get("CUSTOMER")
        for index, (name, kind, balance, vip) in enumerate(FOLD_ROWS):
            insert_record(cls.storage, cls.customer,
                          {"ID": f"{index + 1:032X}", "NAME": name, "KIND": kind,
                           "BALANCE": balance, "VIP": int(vip)}, "")

    @classmethod
    def tearDownClass(cls):
        cls.storage.close()

    def query_rows(self, condition: str, field: str, value, case_ins: bool) -> list[int]:
        where = {"field": field, "condition": condition, "value": value}
        if case_ins:
            where["flags"] = "[CaseInsensitive]"
        return self.query_where([dict(where, table="c")])

    def query_where(self, nodes: list) -> list[int]:
        document = {"from": [{"table": "CUSTOMER", "alias": "c"}],
                    "fields": [{"table": "c", "name": "ID"}],
                    "where": nodes}
        caller = FakeCaller(self.storage, True)
        query_sql._current.caller = caller
        try:
            statement = QuerySQL(caller).select(document)
            rows = self.storage.execute(statement.sql, statement.binds)
        finally:
            query_sql._current.caller = None
        return sorted(int(row["ID"], 16) - 1 for row in rows)

    def read_rows(self, operator: str, field: str, values, case_ins: bool) -> list[int]:
        builder = ConditionSQL(self.customer, CALLER, "t")
        params = values if isinstance(values, list) else [values]
        where = builder.where([{"operator": operator, "field": field, "caseIns": case_ins,
                                "params": [{"name": f"p{i}", "value": v}
                                           for i, v in enumerate(params)]}])
        rows = self.storage.execute(f'SELECT "ID" FROM "{self.customer.table}" t WHERE {where}',
                                    builder.binds)
        return sorted(int(row["ID"], 16) - 1 for row in rows)

    @staticmethod
    def expected(test) -> list[int]:
        return [index for index, row in enumerate(FOLD_ROWS) if test(*row)]

    def test_case_insensitive_texts_fold_every_cased_letter(self):
        def fold(text):
            return text.casefold() if isinstance(text, str) else None

        cases = [
            ("equal", "école", lambda n: fold(n) == "école"),
            ("equal", "ÄRGER", lambda n: fold(n) == "ärger"),
            ("equal", "ǆemal", lambda n: fold(n) == "ǆemal"),
            ("containing", "MEG", lambda n: n is not None and "meg" in fold(n)),
            ("starts with", "ï", lambda n: n is not None and fold(n).startswith("ï")),
            ("ends with", "COLE", lambda n: n is not None and fold(n).endswith("cole")),
            ("like", "Ω%A", lambda n: n is not None and fold(n).startswith("ω")
             and fold(n).endswith("a")),
        ]
        for operator, value, test in cases:
            with self.subTest(operator=operator, value=value):
                expected = self.expected(lambda n, *_: test(n))
                self.assertTrue(expected)
                self.assertEqual(self.query_rows(operator, "NAME", value, True), expected)
                self.assertEqual(self.read_rows(operator, "NAME", value, True), expected)

    def test_case_insensitivity_leaves_other_columns_compared_as_they_are(self):
        array = {"kind": "array", "type": "variant", "value": [10, 2147483647]}
        cases = [
            ("between", "KIND", array, [10, 2147483647], lambda r: 10 <= r[1] <= 2147483647),
            ("greater than", "KIND", 9, 9, lambda r: r[1] > 9),
            ("less than", "BALANCE", 10, 10, lambda r: r[2] < 10),
            ("equal", "VIP", True, True, lambda r: r[3]),
        ]
        for operator, field, value, params, test in cases:
            with self.subTest(operator=operator, field=field):
                expected = self.expected(lambda *r: test(r))
                for case_ins in (False, True):
                    self.assertEqual(self.query_rows(operator, field, value, case_ins), expected)
                    self.assertEqual(self.read_rows(operator, field, params, case_ins), expected)

    def test_a_text_is_null_when_missing_or_empty_in_queries_and_reads_alike(self):
        for operator, test in (("null", lambda n: not n), ("not null", lambda n: bool(n))):
            with self.subTest(operator):
                expected = self.expected(lambda n, *_: test(n))
                self.assertEqual(self.query_rows(operator, "NAME", None, False), expected)
                self.assertEqual(self.read_rows(operator, "NAME", [], False), expected)
        # Numbers have no empty text: only NULL is null.
        self.assertEqual(self.query_rows("null", "KIND", None, False), [])
        # A null test compares with no value: one given with it is ignored, NaN included.
        for value in (5, "nan", {"kind": "array", "type": "variant", "value": [1, 2]}):
            with self.subTest(value=value):
                self.assertEqual(self.query_rows("null", "NAME", value, False),
                                 self.expected(lambda n, *_: not n))
                self.assertEqual(self.query_rows("not null", "BALANCE", value, False),
                                 self.expected(lambda *_: True))
                self.assertEqual(self.read_rows("not null", "BALANCE", value, False),
                                 self.expected(lambda *_: True))

    def test_a_null_test_stays_one_operand_of_the_bind_before_it(self):
        # A text's null test is two tests in SQL; after NOT or AND it still counts as one.
        def node(condition, field, value=None, bind=""):
            return {"table": "c", "field": field, "condition": condition, "value": value,
                    "bind": bind}

        cases = [
            ([node("equal", "KIND", 10), node("null", "NAME", bind="and")],
             lambda n, k: k == 10 and not n),
            ([node("null", "NAME", bind="not")], lambda n, k: bool(n)),
            ([node("equal", "NAME", bind="not")], lambda n, k: bool(n)),
            ([node("equal", "KIND", 4), node("not null", "NAME", bind="and not")],
             lambda n, k: k == 4 and not n),
            ([node("equal", "KIND", 3), node("equal", "NAME", bind="and")],
             lambda n, k: k == 3 and not n),
        ]
        for nodes, test in cases:
            with self.subTest(nodes=nodes):
                self.assertEqual(self.query_where(nodes),
                                 self.expected(lambda n, k, *_: test(n, k)))

    def test_a_comparison_with_no_value_asks_whether_the_field_holds_one(self):
        # No row holds a CREATED: each has the client's empty date, day 0.
        cases = [
            ("not equal", "NAME", lambda r: bool(r[0])),
            ("equal", "NAME", lambda r: not r[0]),
            ("not equal", "KIND", lambda r: True),
            ("equal", "KIND", lambda r: False),
            ("equal", "CREATED", lambda r: True),
            ("greater than or equal", "CREATED", lambda r: True),
            ("not equal", "CREATED", lambda r: False),
            ("less than", "CREATED", lambda r: False),
        ]
        for operator, field, test in cases:
            with self.subTest(operator=operator, field=field):
                expected = self.expected(lambda *r: test(r))
                self.assertEqual(self.query_rows(operator, field, None, False), expected)
                self.assertEqual(self.read_rows(operator, field, [None], False), expected)

    def test_a_condition_that_needs_a_value_and_has_none_is_refused(self):
        # A pattern of nothing would match every text, an empty In list negated every row, and
        # an order against nothing no row: each is refused, naming the condition and the field.
        empty = {"kind": "array", "type": "variant", "value": []}
        cases = [
            ("containing", "NAME", None, "'containing' on NAME takes a value, not none"),
            ("starts with", "NAME", None, "'starts with' on NAME takes a value, not none"),
            ("ends with", "NAME", None, "'ends with' on NAME takes a value, not none"),
            ("like", "NAME", None, "'like' on NAME takes a value, not none"),
            ("greater than", "KIND", None, "'greater than' on KIND takes a value, not none"),
            ("less than or equal", "NAME", None,
             "'less than or equal' on NAME takes a value, not none"),
            ("in", "KIND", empty, "'in' on KIND takes a value or a list of values, not an "
                                  "empty list"),
        ]
        for operator, field, value, message in cases:
            with self.subTest(operator=operator, field=field):
                with self.assertRaisesRegex(ServerError, message):
                    self.query_rows(operator, field, value, False)

    def test_a_whole_number_field_compares_with_a_fraction_as_the_number_it_is(self):
        def array(*items):
            return {"kind": "array", "type": "variant", "value": list(items)}

        # The client sends a fraction as its shortest text ("2.5"), or as a double.
        cases = [
            ("greater than", "2.5", [2.5], lambda k: k > 2.5),
            ("less than", 10.5, [10.5], lambda k: k < 10.5),
            ("less than or equal", "-4.5", ["-4.5"], lambda k: k <= -4.5),
            ("equal", "2.5", ["2.5"], lambda k: False),
            ("not equal", 3.5, [3.5], lambda k: True),
            ("between", array("1.5", 10.5), ["1.5", 10.5], lambda k: 1.5 <= k <= 10.5),
            ("in", array(1, "2.5", 3), [1, "2.5", 3], lambda k: k in (1, 3)),
        ]
        for operator, value, params, test in cases:
            with self.subTest(operator=operator, value=value):
                expected = self.expected(lambda n, kind, *_: test(kind))
                self.assertEqual(self.query_rows(operator, "KIND", value, False), expected)
                self.assertEqual(self.read_rows(operator, "KIND", params, False), expected)
        # A text that is no number stays refused.
        with self.assertRaisesRegex(ServerError, "'x' is not a whole number"):
            self.query_rows("greater than", "KIND", "x", False)

    def test_a_list_where_one_value_is_compared_is_refused_naming_the_field(self):
        array = {"kind": "array", "type": "variant", "value": [20, 3]}
        for operator in ("equal", "not equal", "greater than", "containing", "like"):
            with self.subTest(operator=operator):
                with self.assertRaisesRegex(ServerError, f"'{operator}' on KIND takes one "
                                                         "value, not a list"):
                    self.query_rows(operator, "KIND", array, False)
        # In takes its list.
        self.assertEqual(self.query_rows("in", "KIND", array, False),
                         self.expected(lambda n, kind, *_: kind in (20, 3)))

    def test_values_that_compare_with_nothing_are_refused_in_queries_and_reads_alike(self):
        # NaN (which the client sends as text) would be bound as NULL: the condition would match
        # no row, or every row negated.
        for value in ("nan", "NAN"):
            for operator in ("equal", "not equal", "greater than"):
                with self.subTest(value=value, operator=operator):
                    with self.assertRaisesRegex(ServerError, "BALANCE is NaN, which compares "
                                                             "with no value"):
                        self.query_rows(operator, "BALANCE", value, False)
                    with self.assertRaisesRegex(ServerError, "BALANCE is NaN, which compares "
                                                             "with no value"):
                        self.read_rows(operator, "BALANCE", value, False)
        with self.assertRaisesRegex(ServerError, "BALANCE is NaN"):
            self.query_rows("in", "BALANCE", {"kind": "array", "type": "variant",
                                              "value": [1, "nan"]}, False)
        # A value beyond the two bounds of a between would be dropped.
        three = {"kind": "array", "type": "variant", "value": [1, 5, 9]}
        with self.assertRaisesRegex(ServerError, "'between' on KIND takes two values, not 3"):
            self.query_rows("between", "KIND", three, False)
        with self.assertRaisesRegex(ServerError, "'between' on KIND takes two values, not 3"):
            self.read_rows("between", "KIND", [1, 5, 9], False)
        # Infinities compare with a floating-point column.
        self.assertEqual(self.query_rows("less than", "BALANCE", "INF", False),
                         self.expected(lambda *_: True))
        self.assertEqual(self.query_rows("greater than", "BALANCE", "-INF", False),
                         self.expected(lambda *_: True))
        # A Boolean column names what it takes.
        with self.assertRaisesRegex(ServerError, "'maybe' is not a Boolean"):
            self.query_rows("equal", "VIP", "maybe", False)
        # Whole numbers are kept in 64 bits: one beyond them is refused, not a failure of SQL.
        for value in (2.0 ** 63, str(2 ** 63)):
            with self.subTest(value=value):
                with self.assertRaisesRegex(ServerError, "beyond the whole numbers a field holds"):
                    self.query_rows("less than", "KIND", value, False)
                with self.assertRaisesRegex(ServerError, "beyond the whole numbers a field holds"):
                    self.read_rows("less than", "KIND", value, False)

    def test_a_pattern_holding_a_nul_is_refused_in_queries_and_reads_alike(self):
        # SQLite would read the pattern only up to the NUL: "%" alone matches every row.
        for operator in ("containing", "ends with", "starts with", "like"):
            for case_ins in (False, True):
                with self.subTest(operator=operator, case_ins=case_ins):
                    with self.assertRaisesRegex(ServerError, "holds a NUL character"):
                        self.query_rows(operator, "NAME", "\0x", case_ins)
                    with self.assertRaisesRegex(ServerError, "holds a NUL character"):
                        self.read_rows(operator, "NAME", "\0x", case_ins)


class DatesBeforeTheEpochTest(unittest.TestCase):
    """Before 1899-12-30 a day count's whole days count down while the time of day still counts
    up (1899-12-29 06:00 is -1.25, 18:00 -1.75): stored, such date-times still sort and compare
    as the moments do, in record reads and queries, and read back exactly as they were sent."""

    # In the order of the moments: 12-28 12:00, 12-29 00:00, 06:00, 18:00, 12-30 06:00.
    MOMENTS = [-2.5, -1.0, -1.25, -1.75 + 2**-40, 0.25]

    @classmethod
    def setUpClass(cls):
        cls.storage = seeded({"classes.json": CLASSES})
        query_sql.install(cls.storage)
        cls.customer = catalogue_of(cls.storage).get("CUSTOMER")
        column = cls.customer.column("CREATED")
        for index, days in enumerate(reversed(cls.MOMENTS)):
            insert_record(cls.storage, cls.customer,
                          {"ID": f"{index + 1:032X}", "NAME": str(days),
                           "CREATED": to_stored(column, date(days), "CREATED")}, "")

    @classmethod
    def tearDownClass(cls):
        cls.storage.close()

    def read(self, where: str, binds: list) -> list[float]:
        column = self.customer.column("CREATED")
        order = order_by(self.customer, [{"field": "CREATED", "sort": "asc"}], "t")
        rows = self.storage.execute(
            f'SELECT "CREATED" FROM "{self.customer.table}" t WHERE {where}{order}', binds)
        return [to_variant(column, row["CREATED"]).value for row in rows]

    def test_they_sort_and_read_back_as_sent(self):
        self.assertEqual(self.read("1 = 1", []), self.MOMENTS)

    def test_they_compare_as_the_moments_do(self):
        for operator, value, expected in (
                ("greater than", -1.25, self.MOMENTS[3:]),
                ("less than", -1.25, self.MOMENTS[:2]),
                ("between", [-1.0, -1.75 + 2**-40], self.MOMENTS[1:4])):
            with self.subTest(operator=operator, value=value):
                builder = ConditionSQL(self.customer, CALLER, "t")
                values = value if isinstance(value, list) else [value]
                where = builder.where([{"operator": operator, "field": "CREATED", "params": [
                    {"name": f"p{i}", "value": {"type": "date", "value": days_to_iso(v)}}
                    for i, v in enumerate(values)]}])
                self.assertEqual(self.read(where, builder.binds), expected)

    def test_the_empty_date_compares_as_day_zero(self):
        # The client sends its empty date, 1899-12-30 00:00, as null.
        for operator, expected in (("greater than", self.MOMENTS[4:]),
                                   ("less than", self.MOMENTS[:4]),
                                   ("not equal", self.MOMENTS), ("equal", [])):
            with self.subTest(operator=operator):
                builder = ConditionSQL(self.customer, CALLER, "t")
                where = builder.where([{"operator": operator, "field": "CREATED",
                                        "params": [{"name": "p0", "value": None}]}])
                self.assertEqual(self.read(where, builder.binds), expected)


if __name__ == "__main__":
    unittest.main()
