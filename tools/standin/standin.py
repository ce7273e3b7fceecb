#!/usr/bin/env python3
"""Stand-in of the Orvandel platform server, for tests and demos (not a server to deploy)."""

from __future__ import annotations

import argparse
import json
import signal
import sys
import textwrap
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from orvandel_standin.cipher import DEFAULT_PASSWORD_IV, DEFAULT_PASSWORD_KEY  # noqa: E402
from orvandel_standin.frames import Limits  # noqa: E402
from orvandel_standin.handlers import served_paths  # noqa: E402
from orvandel_standin.install_data import (  # noqa: E402
    DEFAULT_FOLDER, InstallDataError, dump, load_install_data)
from orvandel_standin.server import Config, StandInServer  # noqa: E402
from orvandel_standin.storage import StorageError  # noqa: E402

DESCRIPTION = """\
Stand-in of the Orvandel platform server for tests and demos. It speaks the client's wire
protocol (handshake, length-prefixed JSON frames with attachments, binary result tables, the
error text form, pushed messages) over TLS or plain TCP, keeps its data in SQLite seeded from a
folder of JSON files, and checks the caller's rights itself. Any other request path of the
client's request table answers that the stand-in does not support it.

requests it serves:
"""


def served_requests_text(width: int = 96) -> str:
    """The request paths the stand-in answers, one line per first path segment."""
    groups: dict[str, list[str]] = {}
    for path in served_paths():
        groups.setdefault(path.split("/")[1], []).append(path)
    lines = []
    for paths in groups.values():
        lines += textwrap.wrap(", ".join(paths), width, initial_indent="  ",
                               subsequent_indent="    ", break_on_hyphens=False)
    return "\n".join(lines)


EPILOG = """\
control port (JSON lines, one answer line per command):
  {"cmd":"ping"}
  {"cmd":"drop_next","when":"before_reply"|"after_reply"}  close the connection at the next request
                                                           ("instead_of_reply": carry it out, close
                                                           unanswered; "path": only a request there)
  {"cmd":"refuse_next_handshake","reason":"..."}           refuse the next handshake
  {"cmd":"error_next","code":-1,"description":"..."}       answer the next request with an error
  {"cmd":"end_session_next"}                               answer the next request with code 159
  {"cmd":"stall_next","seconds":N}  /  {"cmd":"release"}   hold the next reply back
  {"cmd":"reply_next","results":{...},"attachments":[...]}  canned reply for the next request
  {"cmd":"login_redirect","target":"host:port"}            redirect every first login there
  {"cmd":"faults"}                                         the armed faults and replies held now
  {"cmd":"push","session":ID,"type":100002,"message":"..."} push a message after the next reply
  {"cmd":"sessions"}  /  {"cmd":"stop"}

ready file: once both ports listen, a JSON object {"host","port","control_host","control_port",
"mode","pid"} is written (atomically) to the given path, so tests can use port 0.

seed folder: server.json (object), groups.json, users.json, memberships.json, acls.json
(arrays); see README.md beside this script.
"""


def parse_arguments(argv: list[str]) -> Config:
    parser = argparse.ArgumentParser(
        prog="standin.py", description=DESCRIPTION + served_requests_text(), epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_argument_group("transport (choose TLS or plain)")
    mode.add_argument("--tls-cert", metavar="PEM",
                      help="server certificate (chain) in PEM; turns TLS on (needs --tls-key)")
    mode.add_argument("--tls-key", metavar="PEM", help="private key of the server certificate")
    mode.add_argument("--plain", action="store_true",
                      help="plain TCP; a connection that opens with a TLS ClientHello is closed "
                           "at once, so the client falls back to plain TCP")
    net = parser.add_argument_group("addresses")
    net.add_argument("--host", default="127.0.0.1",
                     help="address to listen on (default %(default)s)")
    net.add_argument("--port", type=int, default=8090,
                     help="port of the wire protocol, 0 picks a free one (default %(default)s)")
    net.add_argument("--control-host", default="127.0.0.1",
                     help="address of the control port (default %(default)s)")
    net.add_argument("--control-port", type=int, default=0,
                     help="control port, 0 picks a free one (default %(default)s)")
    net.add_argument("--ready-file", metavar="PATH",
                     help="write the chosen ports here as JSON once listening")
    data = parser.add_argument_group("data")
    data.add_argument("--seed", metavar="DIR", help="folder of seed JSON files to load at start")
    data.add_argument("--db", default=":memory:",
                      help="SQLite database file, kept in WAL mode (default: a private temporary "
                           "database, gone at exit)")
    data.add_argument("--install-data", metavar="DIR", default=str(DEFAULT_FOLDER),
                      help="folder of the client's install data files ($class.def, *.fields); "
                           "default: the repository's data/install")
    data.add_argument("--dump-install-data", action="store_true",
                      help="print every layout of the install data files as JSON and exit")
    data.add_argument("--request-log", metavar="PATH",
                      help="append one JSON line per request (path, parameter names and value "
                           "kinds, attachment sizes, tid; never values)")
    behaviour = parser.add_argument_group("behaviour")
    behaviour.add_argument("--password-key", default=DEFAULT_PASSWORD_KEY,
                           help="key text of the password cipher (first 32 bytes are used; "
                                "default: the client's key)")
    behaviour.add_argument("--password-iv", default=DEFAULT_PASSWORD_IV,
                           help="vector text of the password cipher (first 16 bytes; default: "
                                "the client's vector)")
    behaviour.add_argument("--login-redirect", metavar="HOST[:PORT]", default="",
                           help="answer every first login with this redirect")
    behaviour.add_argument("--refuse-handshakes", metavar="REASON",
                           help="refuse every handshake with this reason")
    behaviour.add_argument("--first-session-id", type=int, default=1,
                           help="first connection/session id handed out (default %(default)s; "
                                "use a value above 2147483647 to test 64-bit ids)")
    behaviour.add_argument("--handshake-timeout", type=float, default=30.0,
                           help="seconds to wait for TLS and the handshake (default %(default)s)")
    behaviour.add_argument("--abandoned-transaction-timeout", type=float, default=30.0,
                           metavar="SECONDS",
                           help="roll back the open transactions of a session that has had no "
                                "connection this long (default %(default)s)")
    behaviour.add_argument("--parent-pid", type=int, metavar="PID",
                           help="end by itself once the process PID is gone (tests pass their "
                                "own id, so that no server outlives a crashed or killed test)")
    caps = parser.add_argument_group("limits")
    caps.add_argument("--max-frame-bytes", type=int, default=Limits.max_frame,
                      help="largest JSON frame accepted (default %(default)s)")
    caps.add_argument("--max-attachment-bytes", type=int, default=Limits.max_attachment,
                      help="largest attachment frame accepted (default %(default)s)")
    caps.add_argument("--max-attachments", type=int, default=Limits.max_attachments,
                      help="most attachments one request may announce (default %(default)s)")
    parser.add_argument("--verbose", action="store_true", help="report every refused connection")
    args = parser.parse_args(argv)

    if args.plain == bool(args.tls_cert or args.tls_key):
        parser.error("choose either --plain or --tls-cert with --tls-key")
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    if not args.abandoned_transaction_timeout >= 0:
        parser.error("--abandoned-transaction-timeout must be a number of seconds, 0 or more")
    if args.parent_pid is not None and args.parent_pid <= 0:
        parser.error("--parent-pid must be a process id")
    for name in ("max_frame_bytes", "max_attachment_bytes", "max_attachments"):
        if getattr(args, name) < 0:
            parser.error(f"--{name.replace('_', '-')} must not be negative")
    return Config(
        host=args.host, port=args.port, control_host=args.control_host,
        control_port=args.control_port, tls_cert=args.tls_cert, tls_key=args.tls_key,
        ready_file=args.ready_file, seed=args.seed, db=args.db, request_log=args.request_log,
        password_key=args.password_key, password_iv=args.password_iv,
        limits=Limits(args.max_frame_bytes, args.max_attachment_bytes, args.max_attachments),
        login_redirect=args.login_redirect, refuse_handshakes=args.refuse_handshakes,
        handshake_timeout=args.handshake_timeout, first_session_id=args.first_session_id,
        abandoned_transaction_timeout=args.abandoned_transaction_timeout,
        parent_pid=args.parent_pid, verbose=args.verbose)


def install_data_switches(argv: list[str]) -> argparse.Namespace:
    """--install-data and --dump-install-data alone, so that a dump needs no transport."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--install-data", default=str(DEFAULT_FOLDER))
    parser.add_argument("--dump-install-data", action="store_true")
    return parser.parse_known_args(argv)[0]


def main(argv: list[str]) -> int:
    install = install_data_switches(argv)
    config = None if install.dump_install_data else parse_arguments(argv)
    try:
        # The client's install data must be readable before anything is served.
        layouts = load_install_data(install.install_data)
    except InstallDataError as error:
        print(f"standin.py: error: {error}", file=sys.stderr)
        return 2
    if config is None:
        json.dump(dump(layouts), sys.stdout, indent=1)
        print()
        return 0
    try:
        server = StandInServer(config)
        for number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(number, lambda *_: server.stop())
        server.start()
    except (StorageError, OSError, ValueError) as error:
        print(f"standin.py: error: {error}", file=sys.stderr)
        return 2
    server.wait()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
