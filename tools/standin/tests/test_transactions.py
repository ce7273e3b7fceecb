"""Transactions of the storage: own connections, isolation, locks, savepoints, ends."""

from __future__ import annotations

import sqlite3
import unittest
from types import SimpleNamespace

from orvandel_standin import transactions
from orvandel_standin.errors import ServerError
from orvandel_standin.storage import Storage, StorageError


def names(storage: Storage) -> list[str]:
    return sorted(row["NAME"] for row in storage.select("server_info"))


class TransactionTest(unittest.TestCase):
    def setUp(self):
        self.storage = Storage()
        self.addCleanup(self.storage.close)
        self.alice = SimpleNamespace(transactions={})
        self.bob = SimpleNamespace(transactions={})

    def inside(self, session, transaction_id: int):
        transaction = transactions.of_session(session, transaction_id, "test")
        return transaction, self.storage.bound_to(transaction)

    def add(self, session, transaction_id: int, name: str) -> None:
        transaction, bound = self.inside(session, transaction_id)
        with bound, transaction:
            self.storage.insert("server_info", {"NAME": name, "VALUE": "1"})

    def seen(self, session, transaction_id: int) -> list[str]:
        _, bound = self.inside(session, transaction_id)
        with bound:
            return names(self.storage)

    def test_changes_are_seen_inside_until_the_commit_shows_them_to_everyone(self):
        first = transactions.start(self.storage, self.alice)
        second = transactions.start(self.storage, self.bob)
        self.assertGreater(first, 0)
        self.assertNotEqual(first, second)
        self.add(self.alice, first, "inside")
        self.assertEqual(self.seen(self.alice, first), ["inside"])
        self.assertEqual(self.seen(self.bob, second), [])
        self.assertEqual(names(self.storage), [])
        transactions.finish(self.storage, self.alice, first, True, "commit")
        self.assertEqual(names(self.storage), ["inside"])
        with self.assertRaises(ServerError):  # ended: its id is no longer open
            transactions.of_session(self.alice, first, "test")

    def test_rollback_logout_and_failed_steps_lose_only_what_they_should(self):
        kept = transactions.start(self.storage, self.alice)
        self.add(self.alice, kept, "kept")
        transaction, bound = self.inside(self.alice, kept)
        with self.assertRaises(StorageError), bound, transaction:  # a failing request
            self.storage.insert("server_info", {"NAME": "half", "VALUE": "1"})
            self.storage.insert("server_info", {"NAME": "kept", "VALUE": "again"})
        self.assertEqual(self.seen(self.alice, kept), ["kept"])
        transactions.finish(self.storage, self.alice, kept, True, "commit")

        gone = transactions.start(self.storage, self.alice)
        self.add(self.alice, gone, "rolled back")
        transactions.finish(self.storage, self.alice, gone, False, "rollback")
        left = transactions.start(self.storage, self.alice)
        self.add(self.alice, left, "logged out")
        transactions.roll_back_all(self.storage, self.alice)
        self.assertEqual(names(self.storage), ["kept"])
        self.assertEqual(self.alice.transactions, {})

    def test_a_foreign_or_unknown_transaction_is_refused(self):
        own = transactions.start(self.storage, self.alice)
        for session, transaction_id in ((self.bob, own), (self.alice, own + 1), (self.alice, 0)):
            with self.assertRaisesRegex(ServerError, "is not open in this session"):
                transactions.of_session(session, transaction_id, "test")
        with self.assertRaises(ServerError):
            transactions.finish(self.storage, self.bob, own, True, "commit")
        self.assertIn(own, self.alice.transactions)

    def test_a_write_meeting_another_transactions_lock_fails_at_once(self):
        holder = transactions.start(self.storage, self.alice)
        self.add(self.alice, holder, "held")
        waiter = transactions.start(self.storage, self.bob)
        for attempt in (lambda: self.add(self.bob, waiter, "blocked"),
                        lambda: self.storage.insert("server_info", {"NAME": "x", "VALUE": "1"})):
            with self.assertRaises(sqlite3.OperationalError) as caught:
                attempt()
            error = transactions.locked_error(caught.exception, "/record/add")
            self.assertIsNotNone(error)
            self.assertIn("locked by another transaction", error.description)
        transactions.finish(self.storage, self.alice, holder, True, "commit")
        # The waiter read nothing yet, so it can write now.
        self.add(self.bob, waiter, "after")
        transactions.finish(self.storage, self.bob, waiter, True, "commit")
        self.assertEqual(names(self.storage), ["after", "held"])


if __name__ == "__main__":
    unittest.main()
