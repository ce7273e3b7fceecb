"""Access lists and the right checks of the stand-in, and the storage they live in."""

from __future__ import annotations

import unittest

from .support import DEFAULT_SEED
from .test_storage import seeded

from orvandel_standin.rights import AclError, holds_right, parse_acl
from orvandel_standin.storage import StorageError


class AccessListTest(unittest.TestCase):
    def test_entries_parse_with_allowed_and_denied_codes(self):
        entries = parse_acl("a:c,+w,-d;;Staff:Full;")
        self.assertEqual([(e.grantee, e.allow, e.deny) for e in entries],
                         [("a", ["c", "w"], ["d"]), ("Staff", ["Full"], [])])

    def test_texts_that_do_not_parse_are_refused(self):
        for text in ("demo", "a:b:c", ":c", "a:c w", "a:-", "a:c;b", "a:1x"):
            with self.subTest(text=text), self.assertRaises(AclError):
                parse_acl(text)

    def test_the_manage_right(self):
        # acl, user, groups, held
        cases = [
            ("a:m", "a", [], True),
            ("a:fm,mm", "a", [], False),          # whole codes only
            ("Staff:m", "a", ["Staff"], True),    # through a group
            ("Staff:Full;a:-m", "a", ["Staff"], False),  # a denial wins
            ("Staff:m;a:-Full", "a", ["Staff"], False),
            ("b:m", "a", [], False),
            ("A:m", "a", [], False),              # names compare exactly
            ("root:-m", "root", [], True),        # root holds every right
            ("", "a", [], False),
        ]
        for acl, user, groups, held in cases:
            with self.subTest(acl=acl, user=user):
                self.assertEqual(holds_right(acl, user, groups, "m"), held)


class AclStorageTest(unittest.TestCase):
    def test_acls_are_kept_per_class_and_record(self):
        seed = dict(DEFAULT_SEED)
        seed["acls.json"] = [{"CLASS": "DOCS", "ID": "R1", "ACL": "alice:m"}]
        storage = seeded(seed)
        self.assertEqual(storage.acl("docs", "R1"), "alice:m")  # class names ignore case
        self.assertEqual(storage.acl("DOCS", "R2"), "")
        storage.set_acl("DOCS", "R1", "alice:c")
        storage.set_acl("DOCS", "R2", "bob:w")
        self.assertEqual((storage.acl("DOCS", "R1"), storage.acl("DOCS", "R2")),
                         ("alice:c", "bob:w"))
        storage.close()

    def test_a_bad_acl_seed_entry_names_itself(self):
        seed = dict(DEFAULT_SEED)
        seed["acls.json"] = [{"CLASS": "DOCS", "ID": "R1"}]
        with self.assertRaisesRegex(StorageError, "acls.json: entry 0"):
            seeded(seed)

    def test_update_and_delete_go_through_declared_columns(self):
        storage = seeded(DEFAULT_SEED)
        self.assertEqual(storage.update("grantees", {"LANG": "de-DE"}, {"NAME": "alice"}), 1)
        self.assertEqual(storage.grantee_by_name("alice")["LANG"], "de-DE")
        with self.assertRaises(StorageError):
            storage.update("grantees", {"LANG; DROP TABLE grantees": "x"}, {"NAME": "alice"})
        with self.assertRaises(StorageError):
            storage.delete("grantees", {})
        self.assertEqual(storage.delete("grantees", {"NAME": "bob"}), 1)
        self.assertIsNone(storage.grantee_by_name("bob"))
        storage.close()


if __name__ == "__main__":
    unittest.main()
