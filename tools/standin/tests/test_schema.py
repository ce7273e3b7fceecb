"""Class tables in the client's schema form: the catalogue and what it reports, writes with
their checks and their DDL text, columns changed in place, and findings with the client's kinds
and texts."""

from __future__ import annotations

import json
import unittest
from types import SimpleNamespace

from orvandel_standin import class_schema, schema, transactions
from orvandel_standin.class_schema import SchemaError
from orvandel_standin.classes import catalogue_of
from orvandel_standin.schema_model import (SchemaConstraint, SchemaIndex, compare_tables,
                                           constraint_sql, schema_lists)

from .test_records import seeded

CLASSES = [
    {"ID": "00000000000000000000000000000101", "NAME": "NOTES", "FLAGS": 0,
     "fields": [{"name": "TITLE", "type": "dtVarString", "size": 40},
                {"name": "QTY", "type": "dtVarString", "size": 10}]},
    {"ID": "00000000000000000000000000000102", "NAME": "OTHER", "FLAGS": 0,
     "fields": [{"name": "NAME", "type": "dtVarString", "size": 40}]},
    {"ID": "00000000000000000000000000000103", "NAME": "DOCS", "FLAGS": ["HasFiles",
                                                                        "MonitorUserAccess"]},
]
NOTES_ROWS = [("00000000000000000000000000000001", "first", "12"),
              ("00000000000000000000000000000002", "second", None)]


def field(name: str, data_type: str, size: int = 0, must: bool = False) -> dict:
    item = {"__dataType": data_type, "__name": name}
    if size:
        item["__size"] = size
    if must:
        item["__isMust"] = True
    return item


def text(**lists) -> str:
    return json.dumps({"__supported": True, **{f"__{key}": value for key, value in lists.items()}})


class SchemaTest(unittest.TestCase):
    def setUp(self):
        self.storage = seeded({"classes.json": CLASSES})
        self.addCleanup(self.storage.close)
        schema.install(self.storage)
        self.notes = catalogue_of(self.storage).get("NOTES")
        for row in NOTES_ROWS:
            self.storage.insert("class_NOTES", {"ID": row[0], "CLS": "NOTES", "TITLE": row[1],
                                                "QTY": row[2]})

    def rows(self) -> list[tuple]:
        return [tuple(row.values()) for row in self.storage.execute(
            'SELECT * FROM "class_NOTES" ORDER BY ID', [])]

    def columns(self) -> dict[str, str]:
        return class_schema.actual_columns(self.storage, "class_NOTES")

    def read(self, data_class=None) -> dict:
        tables = schema.actual_tables(self.storage, data_class or self.notes)
        return json.loads(schema.schema_text({"__tables": tables}))

    def test_a_seeded_table_reads_as_the_client_expects_it_and_verifies_clean(self):
        table = self.read()["__tables"][0]
        self.assertEqual(table["__table"], "NOTES")
        self.assertEqual(table["__fields"], [
            field("ID", "dtFixString", 32, True), field("TITLE", "dtVarString", 40),
            field("QTY", "dtVarString", 10)])
        self.assertEqual(table["__constraints"], [
            {"__name": "PK_NOTES", "__tableName": "NOTES", "__fieldName": "ID",
             "__isPrimaryKey": True}])
        self.assertEqual(schema.verify(self.storage, self.notes), [])
        docs = catalogue_of(self.storage).get("DOCS")
        self.assertEqual([item["__table"] for item in self.read(docs)["__tables"]],
                         ["DOCS", "DOCS$V", "DOCS$F", "DOCS$A"])

    def test_alter_adds_changes_in_place_keeping_values_and_drops(self):
        write = text(
            drop=[{"__table": "NOTES", "__fields": [field("QTY", "dtVarString")]}],
            alter=[{"__table": "NOTES",
                    "__fields": [field("QTY", "dtInteger", must=True), field("PLACE", "dtMemo")],
                    "__indices": [{"__name": "IX_QTY", "__fields": {
                        "kind": "array", "type": "string", "value": ["QTY"]}}],
                    "__constraints": [{"__name": "UK_NOTES_TITLE", "__tableName": "NOTES",
                                       "__fieldName": "TITLE", "__isUniqueKey": True}]}])
        statements = schema.plan_write(self.storage, self.notes, write).statements
        self.assertEqual(statements[0], 'ALTER TABLE "class_NOTES" ADD COLUMN "PLACE" TEXT')
        self.assertTrue(statements[1].startswith('CREATE TABLE "class_NOTES$rebuild" ('))
        self.assertIn("orv_schema_value(\"QTY\", 'dtInteger', 0, 'QTY', \"ID\")", statements[2])
        self.assertEqual(statements[-1],
                         'CREATE INDEX "class_NOTES$IX_QTY" ON "class_NOTES" ("QTY")')
        self.assertEqual(schema.apply_write(self.storage, self.notes, write), statements)
        self.assertEqual(self.columns()["QTY"], "INTEGER")
        self.assertEqual([(row[0], row[-2], row[-1]) for row in self.rows()],
                         [(NOTES_ROWS[0][0], 12, None), (NOTES_ROWS[1][0], None, None)])
        table = self.read()["__tables"][0]
        self.assertEqual([item["__name"] for item in table["__fields"]],
                         ["ID", "TITLE", "QTY", "PLACE"])
        self.assertEqual(table["__fields"][2], field("QTY", "dtInteger", must=True))
        self.assertEqual([item["__name"] for item in table["__constraints"]],
                         ["PK_NOTES", "UK_NOTES_TITLE"])

        drop = text(drop=[{"__table": "NOTES", "__fields": [field("PLACE", "dtMemo")],
                           "__indices": [{"__name": "IX_QTY"}],
                           "__constraints": [{"__name": "UK_NOTES_TITLE"}]}])
        schema.apply_write(self.storage, self.notes, drop)
        self.assertNotIn("PLACE", self.columns())
        self.assertEqual(class_schema.actual_indices(self.storage, "class_NOTES"), {})
        self.assertEqual(len(self.read()["__tables"][0]["__constraints"]), 1)

    def test_a_value_that_does_not_convert_fails_the_write_and_changes_nothing(self):
        self.storage.update("class_NOTES", {"QTY": "twelve"}, {"ID": NOTES_ROWS[0][0]})
        before, catalogue = self.rows(), self.read()
        write = text(drop=[{"__table": "NOTES", "__fields": [field("QTY", "dtVarString")]}],
                     alter=[{"__table": "NOTES", "__fields": [field("QTY", "dtInteger"),
                                                             field("EXTRA", "dtInteger")]}])
        with self.assertRaises(SchemaError) as raised:
            schema.apply_write(self.storage, self.notes, write)
        self.assertIn("'twelve' of QTY in record", str(raised.exception))
        self.assertEqual(self.rows(), before)
        self.assertEqual(self.read(), catalogue)
        self.assertNotIn("EXTRA", self.columns())

    def test_a_text_too_long_for_its_new_size_does_not_convert(self):
        for value, data_type, size, ok in (("abc", "dtVarString", 3, True),
                                           ("abcd", "dtFixString", 3, False),
                                           ("3000000000", "dtInteger", 0, False),
                                           ("3000000000", "dtLargeint", 0, True),
                                           (2.5, "dtInteger", 0, False),
                                           ("2.5", "dtDouble", 0, True),
                                           ("true", "dtBoolean", 0, True),
                                           (b"\xff", "dtMemo", 0, False)):
            with self.subTest(value=value, data_type=data_type):
                if ok:
                    schema.convert(value, data_type, size)
                else:
                    with self.assertRaises(ValueError):
                        schema.convert(value, data_type, size)

    def test_hostile_writes_are_refused_and_leave_the_table_intact(self):
        before, catalogue = self.rows(), self.read()
        cases = {
            "quote in a column name": text(alter=[{"__table": "NOTES", "__fields": [
                field('X" TEXT); DROP TABLE "grantees"; --', "dtInteger")]}]),
            "another class's table": text(alter=[{"__table": "OTHER",
                                                  "__fields": [field("X", "dtInteger")]}]),
            "a side table": text(alter=[{"__table": "NOTES$V",
                                         "__fields": [field("X", "dtInteger")]}]),
            "unknown type name": text(alter=[{"__table": "NOTES",
                                              "__fields": [field("X", "dtInteger; DROP")]}]),
            "unsupported type": text(alter=[{"__table": "NOTES",
                                             "__fields": [field("X", "dtFMTBcd")]}]),
            "no type": text(alter=[{"__table": "NOTES", "__fields": [{"__name": "X"}]}]),
            "size out of range": text(alter=[{"__table": "NOTES", "__fields": [
                field("X", "dtVarString", 70000)]}]),
            "a column there already": text(alter=[{"__table": "NOTES",
                                                   "__fields": [field("TITLE", "dtMemo")]}]),
            "a system column": text(alter=[{"__table": "NOTES",
                                            "__fields": [field("CUSR", "dtMemo")]}]),
            "a column to drop that is not there": text(drop=[{"__table": "NOTES",
                                                              "__fields": [field("CLS",
                                                                                 "dtMemo")]}]),
            "the key column": text(drop=[{"__table": "NOTES", "__fields": [field("ID", "")]}]),
            "an index on a column not there": text(alter=[{"__table": "NOTES", "__indices": [
                {"__name": "IX", "__fields": ["NOPE"]}]}]),
            "a key of two kinds": text(alter=[{"__table": "NOTES", "__constraints": [
                {"__name": "K", "__fieldName": "TITLE", "__isUniqueKey": True,
                 "__isPrimaryKey": True}]}]),
            "creating a table there is": text(create=[{"__table": "NOTES",
                                                       "__fields": [field("X", "dtMemo")]}]),
            "not JSON": "{",
        }
        for name, write in cases.items():
            with self.subTest(name):
                with self.assertRaises(SchemaError):
                    schema.apply_write(self.storage, self.notes, write)
                self.assertEqual(self.rows(), before)
                self.assertEqual(self.read(), catalogue)
        self.assertIn("grantees", [row["name"] for row in self.storage.execute(
            "SELECT name FROM sqlite_master WHERE type = 'table'", [])])

    def test_delete_and_create_give_a_new_table_with_the_system_columns(self):
        write = text(delete=[{"__table": "NOTES"}],
                     create=[{"__table": "NOTES", "__fields": [field("ID", "dtFixString", 32,
                                                                     True),
                                                               field("BODY", "dtMemo")],
                              "__indices": [{"__name": "IX_BODY", "__fields": ["BODY"],
                                             "__isUnique": True}]}])
        statements = schema.apply_write(self.storage, self.notes, write)
        self.assertEqual(statements[0], 'DROP TABLE "class_NOTES"')
        self.assertEqual(list(self.columns()), ["ID", "CLS", "STATUS", "CUSR", "OUSR", "MUSR",
                                                "CDAT", "MDAT", "RHASH", "BODY"])
        self.assertEqual(self.rows(), [])
        self.assertEqual(class_schema.actual_indices(self.storage, "class_NOTES"),
                         {"class_NOTES$IX_BODY": True})
        self.assertEqual([item["__name"] for item in self.read()["__tables"][0]["__fields"]],
                         ["ID", "BODY"])

    def test_ddl_text_is_the_statements_joined_with_line_breaks(self):
        write = text(alter=[{"__table": "", "__fields": [field("A", "dtInteger"),
                                                         field("B", "dtBlob")]}])
        plan = schema.plan_write(self.storage, self.notes, write)
        self.assertEqual("\r\n".join(plan.statements),
                         'ALTER TABLE "class_NOTES" ADD COLUMN "A" INTEGER\r\n'
                         'ALTER TABLE "class_NOTES" ADD COLUMN "B" BLOB')
        self.assertNotIn("A", self.columns())

    def test_a_write_in_a_transaction_rolled_back_leaves_table_and_catalogue(self):
        self.read()  # the catalogue holds the table before the transaction
        before, catalogue = self.rows(), self.read()
        session = SimpleNamespace(transactions={})
        tid = transactions.start(self.storage, session)
        transaction = transactions.of_session(session, tid, "test")
        write = text(drop=[{"__table": "NOTES", "__fields": [field("QTY", "dtVarString")]}],
                     alter=[{"__table": "NOTES", "__fields": [field("QTY", "dtInteger"),
                                                             field("EXTRA", "dtInteger")]}])
        with self.storage.bound_to(transaction), transaction:
            schema.apply_write(self.storage, self.notes, write)
            self.assertIn("EXTRA", self.columns())
        transactions.finish(self.storage, session, tid, False, "rollback")
        self.assertNotIn("EXTRA", [column.name for column in
                                   self.storage.tables["class_NOTES"].columns])
        self.assertEqual(self.rows(), before)
        self.assertEqual(self.read(), catalogue)

    def test_the_catalogue_follows_the_class_storage_ddl(self):
        definition = ('<object version="4.0" className="TClassDefinition"><name>NOTES</name>'
                      "<fields><field0><name>TITLE</name><type>VarString</type><size>40</size>"
                      "</field0><field1><name>QTY</name><type>Int</type></field1>"
                      "<field2><name>PLACE</name><type>VarString</type><size>20</size>"
                      "<must>True</must></field2></fields></object>")
        class_schema.ensure_metadata(self.storage)
        self.storage.insert("class_metadata", {"CLS_ID": self.notes.id, "DEFINITION": definition})
        self.assertEqual([(item["__name"], item["__kind"])
                          for item in schema.verify(self.storage, self.notes)],
                         [("QTY", "mdvMismatchedFieldType"), ("PLACE", "mdvMissingField")])
        schema.run(self.storage, class_schema.alter_ddl(self.storage, self.notes, 63),
                         self.notes)
        self.assertEqual([item["__name"] for item in schema.verify(self.storage, self.notes)],
                         ["QTY"])
        schema.run(self.storage, ['ALTER TABLE "class_NOTES" DROP COLUMN "QTY"',
                                        'ALTER TABLE "class_NOTES" ADD COLUMN "QTY" INTEGER'],
                         self.notes, ("QTY",))
        self.assertEqual(schema.verify(self.storage, self.notes), [])
        schema.run(self.storage, ['DROP TABLE "class_NOTES"'], self.notes)
        self.assertEqual(self.storage.execute(
            'SELECT * FROM "schema_catalogue" WHERE TABLE_NAME = ?', ["NOTES"]), [])


class FindingsTest(unittest.TestCase):
    """The comparison itself, on tables written in the client's form."""

    @staticmethod
    def table(**parts) -> object:
        return schema_lists(text(tables=[{"__table": "ORDERS", **parts}]))["__tables"][0]

    def test_kinds_and_texts_follow_the_client(self):
        expected = self.table(
            __fields=[field("ID", "dtFixString", 32, True), field("QTY", "dtInteger"),
                      field("PRICE", "dtCurrency"), field("NOTE", "dtVarString", 80, True)],
            __indices=[{"__name": "IX_QTY", "__fields": ["QTY"], "__isUnique": True}],
            __constraints=[{"__name": "PK_SYS$ORDERS", "__tableName": "ORDERS",
                            "__fieldName": "ID", "__isPrimaryKey": True},
                           {"__name": "FK_ORDERS_CUSTOMER", "__fieldName": "CUSTOMER",
                            "__refTableName": "CUSTOMERS", "__refFieldName": "ID",
                            "__deleteRule": "scrDeleteCascade", "__isForeignKey": True}])
        actual = self.table(
            __fields=[field("ID", "dtFixString", 32, True), field("QTY", "dtNumeric", 12, True),
                      field("PRICE", "dtNumeric"), field("EXTRA", "dtInteger")],
            __indices=[{"__name": "OTHER_NAME", "__fields": ["qty"]},
                       {"__name": "FK_CLASS", "__fields": ["EXTRA"]}],
            __constraints=[{"__name": "PK_X", "__fieldName": "ID", "__isPrimaryKey": True},
                           {"__name": "FK_OTHER", "__fieldName": "CUSTOMER",
                            "__refTableName": "CUSTOMERS", "__refFieldName": "ID",
                            "__deleteRule": "scrDeleteSetNull", "__isForeignKey": True}])
        self.assertEqual([(item["__kind"], item["__description"])
                          for item in compare_tables(expected, actual)], [
            ("mdvMismatchedFieldMust", "Table ORDERS expected field QTY is nullable (can be "
             "without a value), \r\nbut the actual field is not nullable (must have a value)!"),
            ("mdvCompatibleFieldType", "Table ORDERS expected field QTY type is Whole number, "
             "\r\nbut the actual type is Decimal number (actual type is compatible, but might "
             "cause problems)"),
            ("mdvMismatchedFieldType", "Table ORDERS expected field PRICE type is Currency "
             "(scale 4), \r\nbut the actual type is Decimal number (scale 0)"),
            ("mdvMissingField", "Table ORDERS expected field NOTE (80) is missing"),
            ("mdvRedundantField", "Table ORDERS has redundant field EXTRA"),
            ("mdvMismatchedIndex", "Table's ORDERS index IX_QTY on field(s) QTY is mismatched. "
             "Expected unique index, while actual index is not-unique"),
            ("mdvMismatchedConstraint", "Table ORDERS constraint FK_ORDERS_CUSTOMER is "
             "mismatched.\r\nExpected constraint is CONSTRAINT FK_ORDERS_CUSTOMER FOREIGN KEY "
             "(CUSTOMER) REFERENCES CUSTOMERS (ID) ON DELETE CASCADE\r\nActual constraint is   "
             "CONSTRAINT FK_OTHER FOREIGN KEY (CUSTOMER) REFERENCES CUSTOMERS (ID) ON DELETE "
             "SET NULL"),
        ])
        # An index or key paired under another name is named as the table has it: that is
        # the one a repair drops.
        self.assertEqual([item["__name"] for item in compare_tables(expected, actual)
                          if item["__kind"] in ("mdvMismatchedIndex", "mdvMismatchedConstraint")],
                         ["OTHER_NAME", "FK_OTHER"])

    def test_statement_texts(self):
        self.assertEqual(constraint_sql(SchemaConstraint("PK_SYS$X", field_name="ID",
                                                         primary=True)),
                         "CONSTRAINT PK_X PRIMARY KEY (ID)")
        self.assertEqual(constraint_sql(SchemaConstraint("UK_A$B", field_name="C", unique=True,
                                                         update_rule="scrUpdateRestrict")),
                         "CONSTRAINT UK_A_B UNIQUE KEY (C) ON UPDATE RESTRICT")
        with self.assertRaises(ValueError):
            constraint_sql(SchemaConstraint("K"))
        self.assertEqual(SchemaIndex("I", ["A", "B"]).column_list, "A,B")


if __name__ == "__main__":
    unittest.main()
