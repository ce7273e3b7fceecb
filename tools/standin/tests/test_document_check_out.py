"""A document checked out by one user: another user's writes of its fields or files that skip
the check-out, and another check-out, are refused, naming the holder; the holder's, and anyone's once nobody holds it,
are kept. Each outcome is read back by a session of its own."""

from __future__ import annotations

import copy
import unittest

from orvandel_standin.tdata import read_binary

from .support import DEFAULT_SEED, ServedTestCase, param

DOCS_ID = "00000000000000000000000000000701"
DOC = "000000000000000000000000000007D1"
OTHER = "000000000000000000000000000007D2"
THIRD = "000000000000000000000000000007D3"
FOURTH = "000000000000000000000000000007D4"


def seed() -> dict:
    files = copy.deepcopy(DEFAULT_SEED)
    files["classes.json"] = [{"ID": DOCS_ID, "NAME": "DOCS", "FLAGS": ["HasFiles"],
                              "fields": [{"name": "TITLE", "type": "dtVarString"}]}]
    files["acls.json"] = [{"CLASS": "SYS$CLASS", "ID": DOCS_ID, "ACL": "alice:c,w,d,f"}]
    files["records.json"] = [{"CLASS": "DOCS", "ID": record_id, "fields": {"TITLE": "STORED"}}
                             for record_id in (DOC, OTHER, THIRD, FOURTH)]
    return files


class ForeignCheckOutTest(ServedTestCase):
    @classmethod
    def seed_files(cls) -> dict:
        return seed()

    def row(self, record_id: str) -> dict:
        """The document as a session of its own reads it."""
        reader = self.logged_in("root", "rootpw")
        reply = reader.request("/record/get", [param("CLS", "DOCS"), param("ID", record_id)])
        self.assertTrue(reply.success, reply.document)
        table = read_binary(reply.attachments[0])
        return {name: value.value for name, value in zip(table.fields, table.records[0])}

    def check_out(self, client, record_id: str) -> str:
        reply = client.request("/document/checkout", [param("CLS", "DOCS"),
                                                      param("ID", record_id)])
        self.assertTrue(reply.success, reply.document)
        return reply.results["WVER"]

    @staticmethod
    def edit(client, record_id: str, version: str, title: str, path="/document/edit"):
        params = [param("CLS", "DOCS"), param("ID", record_id),
                  param("fields", [{"name": "TITLE", "value": title}])]
        if path == "/document/edit":
            params.append(param("VER", version))
        return client.request(path, params)

    def test_writes_that_skip_another_users_check_out_are_refused(self):
        alice = self.logged_in("alice", "wonder land")
        root = self.logged_in("root", "rootpw")
        current = self.row(DOC)["VER"]
        working = self.check_out(alice, DOC)
        refused = "The document " + DOC + " is checked out by alice"
        for path, params in [
                ("/document/edit", [param("VER", current)]),
                ("/document/edit", [param("VER", working)]),
                ("/document/edit", []),
                ("/record/edit", [])]:
            with self.subTest(path=path, params=params):
                reply = root.request(path, [param("CLS", "DOCS"), param("ID", DOC),
                                            param("fields", [{"name": "TITLE", "value": "ROOT"}]),
                                            *params])
                self.assertFalse(reply.success)
                self.assertIn(refused, reply.results["error"])
        for path in ("/document/delete", "/record/delete"):
            with self.subTest(path=path):
                reply = root.request(path, [param("CLS", "DOCS"), param("ID", DOC)])
                self.assertFalse(reply.success)
                self.assertIn(refused, reply.results["error"])
        reply = root.request("/record/replace", [param("CLS", "DOCS"), param("ID", DOC),
                                                 param("NEW_ID", OTHER)])
        self.assertFalse(reply.success)
        self.assertIn(refused, reply.results["error"])
        # A check-out of its own is refused naming the holder too.
        reply = root.request("/document/checkout", [param("CLS", "DOCS"), param("ID", DOC)])
        self.assertFalse(reply.success)
        self.assertIn("The document " + DOC + " is checked out already by alice",
                      reply.results["error"])
        row = self.row(DOC)
        self.assertEqual((row["TITLE"], row["VER"], row["WVER"]), ("STORED", current, working))

        # The holder edits and checks in through its edit as before.
        self.assertTrue(self.edit(alice, DOC, working, "ALICE").success)
        reply = alice.request("/document/edit", [
            param("CLS", "DOCS"), param("ID", DOC), param("VER", working),
            param("fields", [{"name": "TITLE", "value": "CHECKED IN"}]), param("CHECKIN", True)])
        self.assertTrue(reply.success, reply.document)
        row = self.row(DOC)
        self.assertEqual((row["TITLE"], row["VER"], row["WVER"]), ("CHECKED IN", working, ""))

        # Nobody holds it: another user's edit of the current version is kept.
        self.assertTrue(self.edit(root, DOC, working, "ROOT").success)
        self.assertEqual(self.row(DOC)["TITLE"], "ROOT")

    def test_the_holder_alone_may_write_and_an_undo_frees_the_document(self):
        alice = self.logged_in("alice", "wonder land")
        root = self.logged_in("root", "rootpw")
        current = self.row(OTHER)["VER"]
        working = self.check_out(root, OTHER)
        reply = self.edit(alice, OTHER, current, "ALICE")
        self.assertFalse(reply.success)
        self.assertIn("The document " + OTHER + " is checked out by root", reply.results["error"])
        self.assertTrue(self.edit(root, OTHER, working, "ROOT", "/record/edit").success)
        self.assertEqual(self.row(OTHER)["TITLE"], "ROOT")
        reply = root.request("/document/undocheckout", [param("CLS", "DOCS"), param("ID", OTHER),
                                                        param("WVER", working)])
        self.assertTrue(reply.success, reply.document)
        self.assertTrue(self.edit(alice, OTHER, current, "ALICE").success)
        row = self.row(OTHER)
        self.assertEqual((row["TITLE"], row["WVER"]), ("ALICE", ""))

    def file_names(self, version: str) -> list[str]:
        reader = self.logged_in("root", "rootpw")
        reply = reader.request("/document/files", [param("CLS", "DOCS"), param("VER", version)])
        self.assertTrue(reply.success, reply.document)
        table = read_binary(reply.attachments[0])
        return sorted(record[table.fields.index("NAME")].value for record in table.records)

    def test_files_change_only_in_the_working_version_of_the_users_check_out(self):
        root = self.logged_in("root", "rootpw")

        def edit(version: str, action: str, name: str = "n.txt"):
            return root.request("/document/edit", [
                param("CLS", "DOCS"), param("ID", THIRD), param("VER", version),
                param("fields", [{"name": "TITLE", "value": action.upper()}]),
                param("files", [{"fileID": "F1", "fileName": name, "action": action,
                                 "largeDataIndex": -1}])])

        current = self.row(THIRD)["VER"]
        not_checked_out = (f"The files of the document {THIRD} cannot be changed: it is not "
                           "checked out")
        reply = edit(current, "insert")
        self.assertFalse(reply.success)
        self.assertIn(not_checked_out, reply.results["error"])
        working = self.check_out(root, THIRD)
        self.assertTrue(edit(working, "insert").success)
        reply = root.request("/document/checkin", [param("CLS", "DOCS"), param("ID", THIRD),
                                                   param("WVER", working)])
        self.assertTrue(reply.success, reply.document)

        # The checked-in version keeps its files and fields: a rename or delete is refused
        # whole; an edit of fields alone is kept.
        for action, name in (("update", "renamed.txt"), ("delete", "n.txt")):
            with self.subTest(action=action):
                reply = edit(working, action, name)
                self.assertFalse(reply.success)
                self.assertIn(not_checked_out, reply.results["error"])
        self.assertEqual(self.file_names(working), ["n.txt"])
        self.assertEqual(self.row(THIRD)["TITLE"], "INSERT")
        self.assertTrue(self.edit(root, THIRD, working, "FIELDS").success)
        self.assertEqual(self.row(THIRD)["TITLE"], "FIELDS")

        # Checked out again: the current version is not the one whose files change.
        again = self.check_out(root, THIRD)
        reply = edit(working, "delete")
        self.assertFalse(reply.success)
        self.assertIn(f"cannot be changed in the version {working}", reply.results["error"])
        self.assertEqual((self.file_names(working), self.file_names(again)),
                         (["n.txt"], ["n.txt"]))

    def test_an_edit_of_a_working_version_an_undo_dropped_says_why_it_is_refused(self):
        root = self.logged_in("root", "rootpw")

        def edit(version: str, title: str, action: str = "", name: str = "n.txt"):
            params = [param("CLS", "DOCS"), param("ID", FOURTH), param("VER", version),
                      param("fields", [{"name": "TITLE", "value": title}])]
            if action:
                params.append(param("files", [{"fileID": "F1", "fileName": name,
                                               "action": action, "largeDataIndex": -1}]))
            return root.request("/document/edit", params)

        working = self.check_out(root, FOURTH)
        self.assertTrue(edit(working, "STORED", "insert").success)
        reply = root.request("/document/checkin", [param("CLS", "DOCS"), param("ID", FOURTH),
                                                   param("WVER", working)])
        self.assertTrue(reply.success, reply.document)
        dropped = self.check_out(root, FOURTH)
        reply = root.request("/document/undocheckout", [param("CLS", "DOCS"),
                                                        param("ID", FOURTH),
                                                        param("WVER", dropped)])
        self.assertTrue(reply.success, reply.document)

        # An edit of files is told that the document is not checked out; one of fields alone,
        # that its version is gone. Neither stores anything.
        not_checked_out = (f"The files of the document {FOURTH} cannot be changed: it is not "
                           f"checked out (it was checked in or its check-out undone since the "
                           f"version {dropped} was read)")
        gone = f"The version {dropped} is not the current or working version"
        cases = ((("update", "renamed.txt"), not_checked_out),
                 (("delete", "n.txt"), not_checked_out),
                 (("insert", "new.txt"), not_checked_out),
                 (("", ""), gone))
        for (action, name), refusal in cases:
            with self.subTest(action=action or "fields"):
                reply = edit(dropped, action.upper() or "FIELDS", action, name)
                self.assertFalse(reply.success)
                self.assertIn(refusal, reply.results["error"])
        row = self.row(FOURTH)
        self.assertEqual((row["TITLE"], row["VER"], row["WVER"]), ("STORED", working, ""))
        self.assertEqual(self.file_names(working), ["n.txt"])


if __name__ == "__main__":
    unittest.main()
