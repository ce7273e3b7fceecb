"""The reader of the client's install data files and the --dump-install-data switch."""

from __future__ import annotations

import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from .support import STANDIN

from orvandel_standin.install_data import (
    DEFAULT_FOLDER, INSTALL_FILES, InstallDataError, dump, load_install_data, read_layout)

LAYOUT = """<object version="4.0" className="TClassFields">\r
  <fields>\r
    <field0>\r
      <name>ID</name>\r
      <type>{type}</type>\r
      <size>32</size>\r
      <must>True</must>\r
    </field0>\r
    <field1>\r
      <name>OWNER</name>\r
      <kind>LookUp</kind>\r
      <type>Int</type>\r
      <size>7</size>\r
      <lookUp>\r
        <dataClass>SYS$GRANTEE</dataClass>\r
        <type>search</type>\r
        <keyField>ID</keyField>\r
        <fields>\r
          <field0>\r
            <name>NAME</name>\r
            <type>varstring</type>\r
            <size>64</size>\r
            <must>True</must>\r
          </field0>\r
        </fields>\r
      </lookUp>\r
    </field1>\r
  </fields>\r
</object>"""


class InstallDataTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="standin-install-"))

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, name: str, text: str) -> Path:
        path = self.folder / name
        path.write_bytes(text.encode("utf-8"))
        return path

    def test_repository_files_hold_the_expected_layouts(self):
        layouts = load_install_data()
        self.assertEqual(list(layouts), list(INSTALL_FILES))
        grantee = layouts["$grantee.def"]
        self.assertEqual((grantee.data_class, grantee.js_name), ("SYS$GRANTEE", "Grantee"))
        self.assertEqual([f.name for f in grantee.fields],
                         ["ID", "NAME", "LABEL", "DSDN", "DESCRIPTION", "TYP", "OCCUPATION",
                          "LOCKPER", "TITLE", "ENABLED", "LANG", "EMAIL"])
        files = layouts["files.fields"]
        self.assertEqual(files.data_class, "SYS$DATA$F")
        self.assertEqual(len(files.fields), 13)
        for layout in layouts.values():
            for item in layout.fields:
                if item.name == "ID":
                    self.assertEqual((item.type, item.size, item.must), ("FixString", 32, True),
                                     layout.file)
        storages = [f.name for f in layouts["storages.fields"].fields]
        for absent in ("CLS", "STATE", "VERIFY", "ACTV"):
            self.assertNotIn(absent, storages)
        note = layouts["remarks.fields"].fields[-1]
        self.assertEqual((note.name, note.type), ("NOTE", "Blob"))

    def test_defaults_sizes_and_lookups_follow_the_client(self):
        layout = read_layout(self.write("x.fields", LAYOUT.format(type="FixString")))
        first, owner = layout.fields
        self.assertEqual((first.kind, first.type, first.size, first.must), ("Data", "FixString",
                                                                           32, True))
        self.assertEqual((owner.type, owner.size), ("Int", 0))  # only sized types keep a size
        self.assertEqual(owner.lookup.data_class, "SYS$GRANTEE")
        self.assertTrue(owner.lookup.by_ref)  # absent: the declared default
        nested = owner.lookup.fields[0]
        self.assertEqual((nested.type, nested.source), ("VarString", "SYS$GRANTEE"))
        self.assertFalse(nested.must)  # display fields carry no flags
        self.assertEqual(json.loads(json.dumps(dump({"x.fields": layout})))["x.fields"]
                         ["fields"][1]["lookUp"]["fields"][0]["name"], "NAME")

    def test_bad_files_are_errors_naming_them(self):
        cases = {
            "type.fields": (LAYOUT.format(type="Text"), "Add Field type to TClassField.SetTypeName"),
            "broken.fields": ("<object><fields>", "malformed XML"),
            "root.fields": ("<data/>", "not 'object'"),
            "class.fields": ('<object className="TQuery"/>', "neither TClassFields"),
            "entity.fields": ('<!DOCTYPE x [<!ENTITY a "b">]><object className="TClassFields"/>',
                              "document type declarations"),
            "deep.fields": ('<object className="TClassFields">' + "<a>" * 100 + "</a>" * 100 +
                            "</object>", "nested deeper"),
        }
        for name, (text, message) in cases.items():
            with self.subTest(name):
                path = self.write(name, text)
                with self.assertRaises(InstallDataError) as caught:
                    read_layout(path)
                self.assertIn(str(path), str(caught.exception))
                self.assertIn(message, str(caught.exception))
        with self.assertRaises(InstallDataError) as caught:
            load_install_data(self.folder)
        self.assertIn("$class.def", str(caught.exception))

    def test_dump_switch_prints_every_layout_and_refuses_a_bad_folder(self):
        done = subprocess.run([sys.executable, str(STANDIN), "--dump-install-data"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        printed = json.loads(done.stdout)
        self.assertEqual(list(printed), list(INSTALL_FILES))
        self.assertEqual(printed["$class.def"]["jsName"], "DataClass")
        self.assertEqual(printed["dependencys.fields"]["fields"][0]["name"], "CLASS_NAME")

        done = subprocess.run([sys.executable, str(STANDIN), "--dump-install-data",
                               "--install-data", str(self.folder)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertIn("$class.def", done.stderr)
        self.assertEqual(DEFAULT_FOLDER.name, "install")


if __name__ == "__main__":
    unittest.main()
