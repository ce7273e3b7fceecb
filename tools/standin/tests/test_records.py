"""Data classes, their seed files, and conditions and sortings turned into SQL."""

from __future__ import annotations

import hashlib
import json
import os
import shutil
import tempfile
import unittest
from pathlib import Path

from orvandel_standin.class_schema import stored_metadata
from orvandel_standin.classes import catalogue_of
from orvandel_standin.conditions import ConditionSQL, operator_of, order_by
from orvandel_standin.errors import ServerError
from orvandel_standin.storage import Storage, StorageError
from orvandel_standin.variants import days_to_iso

NOTES = [{"ID": "00000000000000000000000000000101", "NAME": "NOTES", "FLAGS": 0,
          "fields": [{"name": "TITLE", "type": "dtVarString"},
                     {"name": "DUE", "type": "dtDateTime"}]}]


def seeded(files: dict, extra: dict | None = None) -> Storage:
    folder = Path(tempfile.mkdtemp(prefix="standin-records-"))
    try:
        for name, content in files.items():
            (folder / name).write_text(json.dumps(content), encoding="utf-8")
        for name, content in (extra or {}).items():
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            (folder / name).write_bytes(content)
        storage = Storage()
        storage.seed(folder)
        return storage
    finally:
        shutil.rmtree(folder)


def item(field, operator="", values=(), bind="", **more):
    return {"bind": bind, "operator": operator, "field": field,
            "params": [{"name": f"{field}_{i}", "value": value} for i, value in enumerate(values)],
            **more}


class ConditionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = seeded({"classes.json": NOTES})
        cls.notes = catalogue_of(cls.storage).get("notes")

    @classmethod
    def tearDownClass(cls):
        cls.storage.close()

    def where(self, items):
        builder = ConditionSQL(self.notes, "CALLER")
        return builder.where(items), builder.binds

    def test_operator_words_and_symbols(self):
        for text, operator in (("", "equal"), ("=", "equal"), ("NOT Equal", "not equal"),
                               (">=", "greater than or equal"), ("is null", "null"),
                               ("current user", "user"), ("(", "(")):
            with self.subTest(text=text):
                self.assertEqual(operator_of(text), operator)
        for text in ("drop", "((", " equal", "=>", "like; DROP TABLE x"):
            with self.subTest(text=text), self.assertRaises(ServerError):
                operator_of(text)

    def test_values_are_bound_never_spliced(self):
        sql, binds = self.where([item("TITLE", "", ["'; DROP TABLE class_NOTES; --"])])
        self.assertEqual(sql, '("TITLE" = ?)')
        self.assertEqual(binds, ["'; DROP TABLE class_NOTES; --"])

    def test_binds_fields_and_brackets_are_checked(self):
        for items in ([item("TITLE", "", ["a"]), item("TITLE", "", ["b"], bind="and; drop")],
                      [item('TITLE" OR 1=1 --', "", ["a"])],
                      [item("TITLE", ")")],
                      [item("", "(", subCondition=[item("NOPE", "", ["x"])])]):
            with self.subTest(items=items), self.assertRaises(ServerError):
                self.where(items)

    def test_each_item_takes_its_own_values_by_position(self):
        # Both relative-date items carry parameters named "_L" and "_H".
        today = {"bind": "", "operator": "today", "field": "DUE",
                 "params": [{"name": "_L", "value": 10.0}, {"name": "_H", "value": 11.0}]}
        month = {"bind": "or", "operator": "last month", "field": "DUE",
                 "params": [{"name": "_L", "value": 1.0}, {"name": "_H", "value": 5.0}]}
        sql, binds = self.where([today, month])
        self.assertEqual(sql, '("DUE" >= ? AND "DUE" < ?) OR ("DUE" >= ? AND "DUE" < ?)')
        self.assertEqual(binds, [10.0, 11.0, 1.0, 5.0])

    def test_every_value_of_an_item_counts(self):
        # A list comes as several parameters or as one that holds it; a value beyond those an
        # operator compares with is refused, never dropped, and a pattern without one too.
        for items, expected in (
                ([item("TITLE", "in", [["a", "b"]])], ('("TITLE" IN (?, ?))', ["a", "b"])),
                ([item("TITLE", "in", ["a", ["b", "c"]])],
                 ('("TITLE" IN (?, ?, ?))', ["a", "b", "c"])),
                ([item("TITLE", "between", [["a", "b"]])],
                 ('("TITLE" BETWEEN ? AND ?)', ["a", "b"])),
                ([item("DUE", "between", [1.0, 2.0])], ('("DUE" BETWEEN ? AND ?)', [1.0, 2.0]))):
            with self.subTest(items=items):
                self.assertEqual(self.where(items), expected)
        for items, text in (([item("TITLE", "equal", ["a", "b"])], "takes one value, not 2"),
                            ([item("TITLE", "", [["a", "b"]])], "takes one value, not 2"),
                            ([item("TITLE", "starts with", ["a", "b"])], "takes one value, not 2"),
                            ([item("DUE", "between", [1.0, 2.0, 3.0])],
                             "takes two values, not 3")) + tuple(
                # A pattern of nothing would match every text: refused, not read as "%".
                ([item("TITLE", operator, [None])], "takes a value, not none")
                for operator in ("like", "containing", "starts with", "ends with")) + tuple(
                # Ordered against nothing a comparison would hold for no row, and negated for
                # every row: refused too.
                ([item("TITLE", operator, [None], bind=bind)], "'" + operator + "' on TITLE "
                 "takes a value, not none")
                for operator in ("greater than", "less than", "greater than or equal",
                                 "less than or equal")
                for bind in ("", "and not")):
            with self.subTest(items=items), self.assertRaises(ServerError) as raised:
                self.where(items)
            self.assertIn(text, str(raised.exception))

    def test_no_value_answers_as_asked(self):
        # Equal and NotEqual without a value ask whether the field holds none; on a date-time
        # column no value is the client's empty date, day 0; an empty In list holds for no row.
        for items, expected in (
                ([item("TITLE", "equal", [None])],
                 ('("TITLE" IS NULL OR "TITLE" = \'\')', [])),
                ([item("TITLE", "not equal", [None])],
                 ('("TITLE" IS NOT NULL AND "TITLE" <> \'\')', [])),
                ([item("DUE", "greater than", [None])],
                 ('(COALESCE("DUE", 0.0) > ?)', [0.0])),
                ([item("TITLE", "in", [])], ("(0 = 1)", []))):
            with self.subTest(items=items):
                self.assertEqual(self.where(items), expected)

    def test_last_n_days_widens_the_low_bound(self):
        sql, binds = self.where([item("DUE", "last n days", [10.0, 11.0, 3])])
        self.assertEqual(binds, [7.0, 11.0])

    def test_logged_user_is_the_caller(self):
        self.assertEqual(self.where([item("TITLE", "user")]), ('("TITLE" = ?)', ["CALLER"]))

    def test_sorting_takes_known_fields_and_two_directions(self):
        self.assertEqual(order_by(self.notes, [{"field": "title", "sort": "DESC"}]),
                         ' ORDER BY "TITLE" DESC')
        for sorting in ([{"field": "TITLE; DROP TABLE x", "sort": "asc"}],
                        [{"field": "TITLE", "sort": "asc, 1"}]):
            with self.subTest(sorting=sorting), self.assertRaises(ServerError):
                order_by(self.notes, sorting)


class ClassSeedTest(unittest.TestCase):
    def test_a_class_gets_its_columns_and_documents_their_versions(self):
        storage = seeded({"classes.json": NOTES + [
            {"NAME": "FILES", "FLAGS": ["HasFiles", "HasFileIntegrity"],
             "fields": [{"name": "TITLE", "type": "dtVarString"}]}]})
        files = catalogue_of(storage).get("FILES")
        names = [column.name for column in files.columns]
        self.assertEqual(names[:9], ["ID", "CLS", "STATUS", "CUSR", "OUSR", "MUSR", "CDAT",
                                     "MDAT", "RHASH"])
        self.assertIn("TITLE", names)
        self.assertEqual(names[-8:], ["VER", "VERC", "VERD", "WVER", "WVERC", "WVERD", "MAJOR",
                                      "MINOR"])
        self.assertTrue(files.has_file_integrity)

    def test_fields_come_from_the_install_data_or_a_definition_of_the_seed(self):
        definition = (b'<object version="4.0" className="TClassDefinition"><name>SYS$APP</name>'
                      b'<fields><field0><name>NAME</name><type>VarString</type></field0>'
                      b'<field1><name>FLAGS</name><type>Int</type></field1>'
                      b'<field2><name>SUM</name><kind>Calculated</kind><type>Int</type></field2>'
                      b'</fields></object>')
        storage = seeded({"classes.json": [{"NAME": "SYS$GRANTEE"}, {"NAME": "SYS$APP"},
                                           {"NAME": "BARE"}]},
                         {"classes/SYS$APP.def": definition})
        catalogue = catalogue_of(storage)
        grantee = catalogue.get("SYS$GRANTEE")
        self.assertEqual(grantee.column("ENABLED").data_type, "dtFixString")  # "$grantee.def"
        self.assertEqual(grantee.column("LOCKPER").data_type, "dtInteger")
        app = [column.name for column in catalogue.get("SYS$APP").columns]
        self.assertEqual(app[9:], ["NAME", "FLAGS"])  # a calculated field is no column
        self.assertEqual(len(catalogue.get("BARE").columns), 9)  # the system columns
        # A definition file is also the class's metadata, as a client reads it.
        self.assertEqual(stored_metadata(storage, catalogue.get("SYS$APP").id)["DEFINITION"],
                         definition.decode("utf-8"))
        self.assertIn("<name>LOCKPER</name>",
                      stored_metadata(storage, grantee.id)["DEFINITION"])
        self.assertIsNone(stored_metadata(storage, catalogue.get("BARE").id))

    def test_a_layout_of_the_seed_is_the_class_metadata(self):
        layout = 'new Attributes([{ name: "TITLE" }])'
        storage = seeded({"classes.json": [{**NOTES[0], "LAYOUT": layout}, {"NAME": "BARE"}]})
        catalogue = catalogue_of(storage)
        stored = stored_metadata(storage, catalogue.get("NOTES").id)
        self.assertEqual((stored["LAYOUT"], stored["DEFINITION"]), (layout, ""))
        self.assertIsNone(stored_metadata(storage, catalogue.get("BARE").id))
        with self.assertRaises(StorageError) as raised:
            seeded({"classes.json": [{"NAME": "A", "LAYOUT": 1}]})
        self.assertIn("LAYOUT must be a text", str(raised.exception))

    def test_seed_errors_name_the_entry(self):
        cases = (
            ({"classes.json": [{"NAME": "A", "fields": [{"name": "X\"", "type": "dtInteger"}]}]},
             {}, "not a field name"),
            ({"classes.json": [{"NAME": "A", "COLOR": 1}]}, {}, "unknown key COLOR"),
            ({"classes.json": [{"NAME": "A", "FLAGS": ["HasFiles"]}],
              "records.json": [{"CLASS": "A", "files": [{"name": "x", "path": "../x"}]}]},
             {}, "no file inside the seed folder"),
            ({"classes.json": NOTES, "records.json": [{"CLASS": "NOTES", "fields": {"NOPE": 1}}]},
             {}, "has no field NOPE"),
        )
        for files, extra, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(StorageError) as raised:
                    seeded(files, extra)
                self.assertIn(text, str(raised.exception))

    def test_seeded_files_are_kept_with_their_hash(self):
        storage = seeded({"classes.json": [{"NAME": "APPS",
                                            "FLAGS": ["HasFiles", "HasFileIntegrity"]}],
                          "records.json": [{"CLASS": "APPS", "files": [
                              {"name": "index.mjs", "path": "files/index.mjs"}]}]},
                         {"files/index.mjs": b"export class Runner {}\n"})
        entry = storage.select("files")[0]
        self.assertEqual(entry["FNAME"], "index.mjs")
        self.assertEqual(entry["FHASH"],
                         hashlib.sha256(b"export class Runner {}\n").hexdigest().upper())

    def test_a_seeded_file_has_the_time_of_its_seed_file_unless_given(self):
        folder = Path(tempfile.mkdtemp(prefix="standin-records-"))
        self.addCleanup(shutil.rmtree, folder)
        files = [{"name": "plain", "path": "files/a"},
                 {"name": "given", "path": "files/a", "lastWriteTime": "2024-05-06T07:08:09.123Z"},
                 {"name": "none", "path": "files/a", "lastWriteTime": None}]
        (folder / "files").mkdir()
        (folder / "files" / "a").write_bytes(b"a")
        os.utime(folder / "files" / "a", ns=(0, 1700000000123456789))
        (folder / "classes.json").write_text(
            json.dumps([{"NAME": "APPS", "FLAGS": ["HasFiles"]}]), encoding="utf-8")
        (folder / "records.json").write_text(
            json.dumps([{"CLASS": "APPS", "files": files}]), encoding="utf-8")
        storage = Storage()
        storage.seed(folder)
        times = {entry["FNAME"]: entry["LWT"] for entry in storage.select("files")}
        self.assertEqual(days_to_iso(times["plain"]), "2023-11-14T22:13:20.123Z")
        self.assertEqual(days_to_iso(times["given"]), "2024-05-06T07:08:09.123Z")
        self.assertEqual(times["none"], 0.0)


if __name__ == "__main__":
    unittest.main()
