"""The tables of data classes: what a definition asks for, verification findings, and the DDL
that creates and changes class tables (names checked, all or nothing, the catalogue following)."""

from __future__ import annotations

import json
import unittest

from orvandel_standin import class_schema, schema
from orvandel_standin.class_schema import SchemaError
from orvandel_standin.classes import catalogue_of
from orvandel_standin.storage import StorageError

from .test_records import NOTES, seeded


def definition(*fields: tuple[str, str], indices: str = "") -> str:
    items = "".join(f"<field{i}><name>{name}</name><type>{kind}</type></field{i}>"
                    for i, (name, kind) in enumerate(fields))
    return (f'<object version="4.0" className="TClassDefinition"><name>NOTES</name>'
            f"<fields>{items}</fields>{indices}</object>")


class ClassSchemaTest(unittest.TestCase):
    def setUp(self):
        self.storage = seeded({"classes.json": NOTES})
        self.notes = catalogue_of(self.storage).get("NOTES")

    def tearDown(self):
        self.storage.close()

    def set_definition(self, text: str) -> None:
        class_schema.ensure_metadata(self.storage)
        self.storage.insert("class_metadata", {"CLS_ID": self.notes.id, "DEFINITION": text})

    def kinds(self) -> list[tuple[str, str]]:
        return [(item["__name"], item["__kind"])
                for item in schema.verify(self.storage, self.notes)]

    def test_a_seeded_table_verifies_clean_and_its_text_is_an_empty_object(self):
        self.assertEqual(schema.verify(self.storage, self.notes), [])
        self.assertEqual(class_schema.findings_text([]), "{}")

    def test_findings_name_missing_redundant_and_mismatched_columns(self):
        self.set_definition(definition(("TITLE", "Int"), ("PLACE", "VarString")))
        self.assertEqual(self.kinds(), [("TITLE", "mdvMismatchedFieldType"),
                                        ("PLACE", "mdvMissingField"),
                                        ("DUE", "mdvRedundantField")])
        text = class_schema.findings_text(schema.verify(self.storage, self.notes))
        self.assertEqual([item["__description"] for item in json.loads(text)], [
            "Table NOTES expected field TITLE type is Whole number, \r\nbut the actual type is "
            "Variable length text",
            "Table NOTES expected field PLACE (0) is missing",
            "Table NOTES has redundant field DUE"])

    def test_alter_ddl_adds_columns_and_indices_and_then_all_is_clean(self):
        self.set_definition(definition(
            ("TITLE", "VarString"), ("DUE", "DateTime"), ("PLACE", "VarString"),
            indices="<indices><index0><name>IX_PLACE</name><fieldsText>PLACE,TITLE</fieldsText>"
                    "<unique>True</unique></index0></indices>"))
        statements = class_schema.alter_ddl(self.storage, self.notes, 63)
        self.assertEqual(statements, [
            'ALTER TABLE "class_NOTES" ADD COLUMN "PLACE" TEXT',
            'CREATE UNIQUE INDEX "class_NOTES$IX_PLACE" ON "class_NOTES" ("PLACE", "TITLE")'])
        self.assertEqual(self.kinds(), [("PLACE", "mdvMissingField"),
                                        ("IX_PLACE", "mdvMissingIndex")])
        schema.run(self.storage, statements, self.notes)
        class_schema.refresh(self.storage, self.notes)
        self.assertEqual(self.kinds(), [])
        self.assertIn("PLACE", [column.name for column in self.notes.columns])

    def test_names_that_are_not_plain_identifiers_are_refused(self):
        for text in (definition(("TITLE\"; DROP TABLE grantees; --", "VarString")),
                     definition(("TITLE", "VarString"),
                                indices="<indices><index0><name>IX</name>"
                                        "<fieldsText>TITLE) ; DROP</fieldsText></index0>"
                                        "</indices>")):
            with self.subTest(text=text), self.assertRaises(SchemaError):
                self.set_definition(text)
                class_schema.alter_ddl(self.storage, self.notes, 63)
            self.storage.delete("class_metadata", {"CLS_ID": self.notes.id})

    def test_ddl_runs_all_or_nothing(self):
        with self.assertRaises(SchemaError):
            schema.run(self.storage, ['ALTER TABLE "class_NOTES" ADD COLUMN "X" TEXT',
                                            'ALTER TABLE "class_NOTES" ADD COLUMN "X" TEXT'])
        self.assertNotIn("X", class_schema.actual_columns(self.storage, "class_NOTES"))
        with self.assertRaises(StorageError):
            self.storage.execute_script(['DROP TABLE "no_such_table"'])

    def test_a_missing_table_and_a_missing_access_table_are_findings(self):
        schema.run(self.storage, ['DROP TABLE "class_NOTES"'])
        self.assertEqual(self.kinds(), [("NOTES", "mdvMissingTable")])
        self.assertTrue(class_schema.create_ddl(self.storage, self.notes, 1)[0]
                        .startswith('CREATE TABLE "class_NOTES" ("ID" TEXT PRIMARY KEY, '))
        self.assertEqual(class_schema.create_ddl(self.storage, self.notes, 0), [])


if __name__ == "__main__":
    unittest.main()
