"""Server transactions: "/transaction/start", "/transaction/commit", "/transaction/rollback".

A transaction belongs to the session that started it and has an own SQLite connection to the
storage's database (WAL mode), with its SQL transaction open from the start. Every request of
that session whose frame names the transaction ("tid") runs its storage calls on that
connection, so its changes are seen by its own reads and by nobody else until the commit.
A request inside a transaction runs under a savepoint: when it fails, only its own changes go.

A write that meets another transaction's lock fails at once (nothing waits); so does a
transaction that writes after reading data that another one has changed since. A commit that
fails, a logout and the end of a session roll back what is still open. A transaction outlives a
broken connection (it is the session's) for a while: a session that has had no connection for
longer than the server's abandoned-transaction time has its transactions rolled back, so that a
client that died with one open does not keep the others' writes failing. A commit or rollback of one that is not open (it
ended, or it is not this session's) is refused with "Transaction N is not open in this
session": a client whose commit reply was lost learns from a rollback whether the commit took.
"""

from __future__ import annotations

import secrets
import sqlite3
import threading

from .errors import ServerError

START, COMMIT, ROLLBACK = "/transaction/start", "/transaction/commit", "/transaction/rollback"
PATHS = (START, COMMIT, ROLLBACK)
_ids_lock = threading.Lock()
_ids_used: set[int] = set()


def new_transaction_id() -> int:
    """A positive 64-bit identifier not given out before by this process."""
    with _ids_lock:
        while True:
            candidate = secrets.randbits(63)
            if candidate and candidate not in _ids_used:
                _ids_used.add(candidate)
                return candidate


class Transaction:
    """One open transaction: the connection the storage binds to while its requests run."""

    def __init__(self, transaction_id: int, connection: sqlite3.Connection) -> None:
        self.id = transaction_id
        self._connection = connection
        self._steps = 0
        # Called once the transaction has ended, either way: what keeps state beside the
        # database (declared columns of a changed table) reads it again.
        self.after_end: list = []
        connection.execute("BEGIN")

    # The storage's calls: statements, and `with connection:` around a changing step, which
    # here is a savepoint (the changes stay in the transaction until the commit).
    def execute(self, sql: str, binds=()):
        return self._connection.execute(sql, binds)

    def __enter__(self):
        self._steps += 1
        self._connection.execute(f"SAVEPOINT step{self._steps}")
        return self

    def __exit__(self, kind, value, traceback) -> bool:
        name = f"step{self._steps}"
        self._steps -= 1
        if kind is not None and self._connection.in_transaction:
            self._connection.execute(f"ROLLBACK TO {name}")
        if self._connection.in_transaction:
            self._connection.execute(f"RELEASE {name}")
        return False

    def commit(self) -> None:
        try:
            self._connection.execute("COMMIT")
        finally:
            self.close()

    def close(self) -> None:
        """Rolls back whatever is still open and lets the connection go."""
        try:
            if self._connection.in_transaction:
                self._connection.execute("ROLLBACK")
        finally:
            self._connection.close()
            hooks, self.after_end = self.after_end, []
            for hook in hooks:
                hook()


def locked_error(error: sqlite3.OperationalError, method: str) -> ServerError | None:
    """The clear error for a write that met another transaction's lock, or None."""
    text = str(error).lower()
    if "locked" in text or "busy" in text:
        return ServerError("The data is locked by another transaction; the change was not made "
                           f"({error})", method=method)
    return None


# --- a session's transactions ------------------------------------------------------------

def _open(session) -> dict:
    opened = getattr(session, "transactions", None)
    if opened is None:
        opened = session.transactions = {}
    return opened


def start(storage, session) -> int:
    transaction = Transaction(new_transaction_id(), storage.new_connection())
    with storage.locked():
        _open(session)[transaction.id] = transaction
    return transaction.id


def of_session(session, transaction_id: int, method: str) -> Transaction:
    """The session's open transaction of that id; another session's or an unknown one is
    refused."""
    transaction = _open(session).get(transaction_id)
    if transaction is None:
        raise ServerError(f"Transaction {transaction_id} is not open in this session",
                          method=method)
    return transaction


def finish(storage, session, transaction_id: int, commit: bool, method: str) -> None:
    with storage.locked():
        transaction = of_session(session, transaction_id, method)
        del _open(session)[transaction_id]
        if not commit:
            transaction.close()
            return
        try:
            transaction.commit()
        except sqlite3.Error as error:
            raise ServerError(f"The commit of transaction {transaction_id} failed and it was "
                              f"rolled back: {error}", method=method) from error


def discard(storage, session, transaction_id: int) -> None:
    """Rolls back the session's transaction of that id when it is open (a commit that the
    server answers with an error leaves nothing open)."""
    with storage.locked():
        transaction = _open(session).pop(transaction_id, None)
        if transaction is not None:
            transaction.close()


def roll_back_abandoned(storage, session, since: float, now: float) -> bool:
    """Rolls back every transaction of a session that has had no connection since at least
    ``since`` (a monotonic time; its `detached_at` no later), so that its locks no longer
    stop the other sessions' changes. True when it rolled back any."""
    with storage.locked():
        detached_at = getattr(session, "detached_at", None)
        if session.connection is not None or detached_at is None or detached_at > since:
            return False
        if not _open(session):
            return False
        roll_back_all(storage, session)
        return True


def roll_back_all(storage, session) -> None:
    """Ends every transaction the session still has open (logout, end of the session)."""
    with storage.locked():
        opened = _open(session)
        while opened:
            _, transaction = opened.popitem()
            transaction.close()
