"""The requests the stand-in answers.

Every handler takes a RequestContext and returns a Reply (results and result tables) or raises
ServerError. A path of the request table without a handler answers that the stand-in does not
support it. Rights are checked here, from the session's user as stored, never from what a
request claims.
"""

from __future__ import annotations

import json
import socket
import sqlite3
from dataclasses import dataclass, field

from . import transactions
from .cipher import CipherError
from .errors import ServerError, SessionEnded
from .frames import Request
from .json_values import compact, variant_to_json
from .params import params_to_json
from .request_table import CODE_BY_PATH
from .sessions import SESSION_ENDED_MESSAGE, Session, server_message_text
from .storage import GRANTEE_COLUMNS, check_password
from .tdata import TData
from .variants import boolean, from_python, int32, ustr

DEFAULT_SERVER_INFO = {
    "serverVersion": "1.3.18",
    "serverHost": socket.gethostname(),
    "serverHasCommand": False,
    "systemId": "STANDIN",
    "systemName": "Orvandel",
    "SystemVersion": "1.0",
}


@dataclass
class Reply:
    results: list = field(default_factory=list)  # (name, value) pairs
    tables: list = field(default_factory=list)  # TData, or the raw bytes of an attachment


@dataclass
class RequestContext:
    server: object  # the StandInServer
    connection: object  # the ClientConnection the request came on
    request: Request

    @property
    def params(self):
        return self.request.params

    @property
    def session(self) -> Session | None:
        return self.connection.session

    def require_session(self) -> Session:
        session = self.connection.session
        if session is None:
            raise ServerError("Not logged in: log in before this request",
                              method=self.request.path or "")
        if session.ended:
            raise SessionEnded(method=self.request.path or "")
        return session


_HANDLERS: dict = {}


def handles(path: str, needs_session: bool = True):
    def register(function):
        _HANDLERS[path] = (function, needs_session)
        return function
    return register


def served_paths() -> list[str]:
    """The request paths that have a handler, sorted (the handler modules register on import)."""
    return sorted(_HANDLERS)


def dispatch(context: RequestContext) -> Reply:
    path = context.request.path
    entry = _HANDLERS.get(path)
    if entry is None:
        if path in CODE_BY_PATH:
            raise ServerError(f"The request '{path}' is not supported by the stand-in",
                              method=path)
        raise ServerError(f"Unknown request '{path}'", method=path or "")
    function, needs_session = entry
    if not needs_session:
        return function(context)
    session = context.require_session()
    transaction_id = context.request.tid
    try:
        if not transaction_id or path in transactions.PATHS:
            return function(context)
        # Inside a transaction of this session: its storage calls go to the transaction.
        storage = context.server.storage
        with storage.locked():
            # Looked up under the lock: a transaction rolled back meanwhile (its session had
            # no connection for too long) is refused as not open.
            transaction = transactions.of_session(session, transaction_id, path)
            with storage.bound_to(transaction), transaction:
                return function(context)
    except sqlite3.OperationalError as error:
        raise transactions.locked_error(error, path) or error


def success(*results) -> Reply:
    return Reply([("success", True), *results])


# --- tables ------------------------------------------------------------------------------

def grantee_table(rows: list[dict]) -> TData:
    """Grantees as a result table: texts as Unicode strings, TYP and LOCKPER as integers,
    ENABLED as a Boolean."""
    records = []
    for row in rows:
        values = []
        for column in GRANTEE_COLUMNS:
            value = row.get(column)
            if column == "ENABLED":
                values.append(boolean(bool(value)))
            elif column in ("TYP", "LOCKPER"):
                values.append(int32(int(value or 0)))
            else:
                values.append(ustr(value or ""))
        records.append(values)
    return TData(list(GRANTEE_COLUMNS), records)


# --- session requests --------------------------------------------------------------------

@handles("/login", needs_session=False)
def login(context: RequestContext) -> Reply:
    server = context.server
    params = context.params
    relogin = params.find("sid") is not None
    if server.config.login_redirect and not relogin:
        return success(("loginRedirect", server.config.login_redirect), ("loginSuccess", False))
    user_name = params.text("username") or params.text("NAME")
    enciphered = params.text("password") or params.text("PWD")
    user = _authenticate(server, user_name, enciphered)
    if user is None:
        return success(("loginSuccess", False))
    session = None
    if relogin:
        previous = server.sessions.get(params.integer("sid"))
        if previous is not None and previous.user["ID"] == user["ID"]:
            if previous.ended:
                raise SessionEnded(method="/login")
            session = previous
    if session is None:
        session = Session(context.connection.session_id_for_login(), user)
        session.computer = params.text("COMPUTER_NAME")
        session.computer_uid = params.text("COMPUTER_UID")
        session.app_type = params.text("APP_TYP")
        session.ip_address = context.connection.peer_host
    context.connection.attach(session)
    groups = server.storage.groups_of(user["ID"])
    reply = success(("loginSuccess", True), ("sid", session.id))
    reply.tables = [grantee_table([user]), grantee_table(groups)]
    return reply


def _authenticate(server, user_name: str, enciphered: str) -> dict | None:
    """The enabled user whose stored password matches the deciphered one, else None."""
    if not user_name or not enciphered:
        return None
    try:
        password = server.cipher.decrypt_text(enciphered)
    except CipherError:
        return None
    user = server.storage.grantee_by_name(user_name)
    if user is None or user["TYP"] != 1 or not user["ENABLED"]:
        return None
    return user if check_password(password, user["PWD_HASH"]) else None


@handles("/logout")
def logout(context: RequestContext) -> Reply:
    context.connection.detach(remove=True)
    return success()


# --- transactions ------------------------------------------------------------------------

@handles(transactions.START)
def transaction_start(context: RequestContext) -> Reply:
    """A new transaction of the session; the "transactionId" sent is not looked at."""
    session = context.require_session()
    return success(("transactionId", transactions.start(context.server.storage, session)))


@handles(transactions.COMMIT)
def transaction_commit(context: RequestContext) -> Reply:
    transactions.finish(context.server.storage, context.require_session(),
                        context.request.tid, True, transactions.COMMIT)
    return success()


@handles(transactions.ROLLBACK)
def transaction_rollback(context: RequestContext) -> Reply:
    transactions.finish(context.server.storage, context.require_session(),
                        context.request.tid, False, transactions.ROLLBACK)
    return success()


@handles("/keepalive")
def keepalive(context: RequestContext) -> Reply:
    return success()


@handles("/sessions/read")
def sessions_read(context: RequestContext) -> Reply:
    """The caller's other open sessions, in the logged-user list form."""
    own = context.require_session()
    others = [session.logged_user_entry()
              for session in context.server.sessions.of_user(own.user["NAME"])
              if session.id != own.id]
    return success(("openedSessions", compact(others))) if others else success()


@handles("/license/server/info")
def server_info(context: RequestContext) -> Reply:
    info = dict(DEFAULT_SERVER_INFO)
    info.update(context.server.storage.server_info())
    properties = [{"name": name, "value": variant_to_json(from_python(value))}
                  for name, value in info.items()]
    return success(("systemInfo", compact(properties)))


# --- messages ----------------------------------------------------------------------------

@handles("/message")
def message(context: RequestContext) -> Reply:
    sender = context.require_session()
    params = context.params
    if params.find("message") is None:
        raise ServerError("Mandatory parameter message is missing", method="/message")
    message_type, text, extra = parse_server_message(params.text("message"))
    target_id = params.integer("session", 0)
    if target_id > 0:
        target = context.server.sessions.get(target_id)
        if target is None or target.ended:
            raise ServerError(f"Session {target_id} does not exist", method="/message")
        targets = [target]
    else:
        # No user names every user's sessions.
        targets = context.server.sessions.of_user(params.text("user"), params.text("host"))
    if message_type == SESSION_ENDED_MESSAGE:
        administrator = context.server.storage.is_administrator(sender.user)
        for target in targets:
            if target.user["ID"] != sender.user["ID"] and not administrator:
                raise ServerError("Only an administrator may end another user's session",
                                  method="/message")
        for target in targets:
            context.server.sessions.end(target, text)
    else:
        pushed = server_message_text(message_type, text, extra)
        for target in targets:
            context.server.sessions.queue_push(target, pushed)
    return success(("delivered", len(targets)))


def parse_server_message(text: str) -> tuple[int, str, list | None]:
    """Type, text and parameter list of a server message's JSON text."""
    try:
        document = json.loads(text) if text else {}
    except ValueError as error:
        raise ServerError(f"The message is not JSON text: {error}", method="/message") from error
    if not isinstance(document, dict):
        raise ServerError("The message is not a JSON object", method="/message")
    members = {key.lower(): value for key, value in document.items()}
    message_type = members.get("_type", 0)
    body = members.get("_message", "")
    extra = members.get("_params")
    if isinstance(message_type, bool) or not isinstance(message_type, int) or \
            not 0 <= message_type < 2**32:
        raise ServerError("The message's _type is not an unsigned 32-bit number",
                          method="/message")
    if not isinstance(body, str):
        raise ServerError("The message's _message is not text", method="/message")
    if extra is not None and not isinstance(extra, list):
        raise ServerError("The message's _params is not a parameter list", method="/message")
    return message_type, body, extra


def results_json(reply: Reply) -> list:
    return params_to_json(reply.results)
