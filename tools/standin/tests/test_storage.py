"""The SQLite storage and its seed folder."""

from __future__ import annotations

import json
import shutil
import tempfile
import unittest
from pathlib import Path

from .support import DEFAULT_SEED

from orvandel_standin.storage import Storage, StorageError, check_password


def seeded(seed: dict) -> Storage:
    folder = Path(tempfile.mkdtemp(prefix="standin-seed-"))
    try:
        for name, content in seed.items():
            (folder / name).write_text(json.dumps(content), encoding="utf-8")
        storage = Storage()
        storage.seed(folder)
        return storage
    finally:
        shutil.rmtree(folder)


class SeedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = seeded(DEFAULT_SEED)

    @classmethod
    def tearDownClass(cls):
        cls.storage.close()

    def test_users_and_groups_load_with_hashed_passwords(self):
        alice = self.storage.grantee_by_name("ALICE")  # names match without regard to case
        self.assertEqual(alice["ID"], "0000000000000000000000000000ABCD")
        self.assertEqual((alice["TYP"], alice["ENABLED"], alice["LANG"]), (1, 1, "en-US"))
        self.assertNotIn("wonder land", alice["PWD_HASH"])
        self.assertTrue(check_password("wonder land", alice["PWD_HASH"]))
        self.assertFalse(check_password("wonderland", alice["PWD_HASH"]))
        bob = self.storage.grantee_by_name("bob")
        self.assertRegex(bob["ID"], "^[0-9A-F]{32}$")  # generated, upper-case hexadecimal
        self.assertEqual(self.storage.grantee_by_name("carol")["ENABLED"], 0)

    def test_group_memberships_are_followed_through_groups(self):
        groups = self.storage.groups_of("0000000000000000000000000000ABCD")
        names = [group["NAME"] for group in groups]
        self.assertEqual(names, ["Developers", "Staff"])

    def test_administrators_are_root_and_members_of_the_administrators_group(self):
        self.assertTrue(self.storage.is_administrator(self.storage.grantee_by_name("root")))
        self.assertFalse(self.storage.is_administrator(self.storage.grantee_by_name("alice")))

    def test_server_information_keeps_value_types(self):
        self.assertEqual(self.storage.server_info(),
                         {"systemName": "StandInTest", "systemId": "TESTSYSTEM"})

    def test_sql_takes_only_declared_names_and_binds_values(self):
        with self.assertRaisesRegex(StorageError, "no column"):
            self.storage.select("grantees", {'NAME" OR 1=1 --': "x"})
        with self.assertRaisesRegex(StorageError, "unknown table"):
            self.storage.select("sqlite_master")
        self.assertIsNone(self.storage.grantee_by_name("x' OR '1'='1"))


class ExampleSeedTest(unittest.TestCase):
    def test_the_demo_seed_loads(self):
        storage = Storage()
        self.addCleanup(storage.close)
        storage.seed(Path(__file__).resolve().parent.parent / "seed-example")
        self.assertTrue(storage.is_administrator(storage.grantee_by_name("root")))
        self.assertEqual([group["NAME"] for group in storage.groups_of(
            storage.grantee_by_name("demo")["ID"])], ["Developers"])


class BadSeedTest(unittest.TestCase):
    CASES = [
        ({"users.json": [{"NAME": "a"}]}, "has no password"),
        ({"users.json": [{"NAME": "a", "password": "p", "COLOUR": "red"}]}, "unknown key COLOUR"),
        ({"users.json": [{"NAME": "a", "password": "p", "PWD_HASH": "x"}]}, "not set by a seed"),
        ({"users.json": [{"NAME": "a", "password": "p", "ID": "123"}]}, "32 hexadecimal"),
        ({"users.json": [{"NAME": "a", "password": "p"}, {"NAME": "A", "password": "q"}]},
         "UNIQUE"),
        ({"users.json": {"NAME": "a"}}, "expected a JSON array"),
        ({"groups.json": [{"NAME": "g", "password": "p"}]}, "a group has no password"),
        ({"memberships.json": [{"member": "nobody", "group": "g"}]}, "no grantee named nobody"),
        ({"users.json": [{"NAME": "a", "password": "p"}, {"NAME": "b", "password": "p"}],
          "memberships.json": [{"member": "a", "group": "b"}]}, "is not a group"),
        ({"roles.json": []}, "unknown seed file"),
    ]

    def test_bad_seeds_name_the_file_and_the_problem(self):
        for seed, message in self.CASES:
            with self.subTest(seed=seed), self.assertRaisesRegex(StorageError, message):
                seeded(seed)

    def test_broken_json_names_the_file(self):
        folder = Path(tempfile.mkdtemp(prefix="standin-seed-"))
        self.addCleanup(shutil.rmtree, folder)
        (folder / "users.json").write_text("[{", encoding="utf-8")
        with self.assertRaisesRegex(StorageError, "users.json"):
            Storage().seed(folder)


if __name__ == "__main__":
    unittest.main()
