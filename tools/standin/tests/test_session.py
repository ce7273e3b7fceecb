"""A client's session against a running stand-in: TLS, handshake, login, requests, logout."""

from __future__ import annotations

import json
import socket
import ssl
import time
import unittest

from .support import StandIn, param

from orvandel_standin.tdata import read_binary
from orvandel_standin.variants import iso_to_days, now_days


def text_message(text: str, message_type: int = 100002) -> str:
    return json.dumps({"_type": message_type, "_message": text})


class TlsSessionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = StandIn(tls=True)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def logged_in(self, user: str = "alice", password: str = "wonder land"):
        client = self.server.client()
        self.addCleanup(client.close)
        client.handshake()
        reply = client.login(user, password)
        self.assertTrue(reply.results["loginSuccess"], reply.document)
        return client, reply.results["sid"]

    def test_handshake_login_request_with_attachments_logout(self):
        with self.server.client() as client:
            hello = client.handshake()
            self.assertIsInstance(hello["serverConnectionID"], int)
            self.assertEqual(hello["clientConnectionID"], client.client_id)
            self.assertIsNotNone(iso_to_days(hello["lastConnected"]))
            self.assertNotIn("refused", hello)

            login = client.login("alice", "wonder land")
            self.assertEqual(login.results["loginSuccess"], True)
            self.assertEqual(login.results["sid"], hello["serverConnectionID"])
            self.assertEqual(login.document["sid"], hello["serverConnectionID"])
            self.assertEqual(login.document["cid"], client.client_id)
            self.assertAlmostEqual(float(login.document["time"]), now_days(), delta=0.01)
            user = read_binary(login.attachments[0])
            self.assertEqual(user.value(0, "NAME").value, "alice")
            self.assertEqual(user.value(0, "ID").value, "0000000000000000000000000000ABCD")
            self.assertEqual(user.value(0, "EMAIL").value, "alice@example.org")
            groups = read_binary(login.attachments[1])
            self.assertEqual({groups.value(row, "NAME").value for row in range(2)},
                             {"Developers", "Staff"})

            attachments = [b"0123456789", bytes(range(256)) * 1172]  # the second spools to disk
            tid = client.request("/transaction/start").results["transactionId"]
            keepalive = client.request("/keepalive", [param("note", "x"), param("n", 2)],
                                       attachments, tid=tid)
            self.assertTrue(keepalive.success)
            self.assertEqual(keepalive.document["tid"], tid)

            self.assertTrue(client.request("/logout").success)
            after = client.request("/keepalive")
            self.assertFalse(after.success)
            self.assertEqual(after.error_lines()["ErrorCode"], "-1")
            self.assertIn("Not logged in", after.error_lines()["Description"])

        entry = next(line for line in self.server.log()
                         if line["tid"] == tid and line["path"] == "/keepalive")
        self.assertEqual((entry["path"], entry["params"], entry["kinds"], entry["attachments"]),
                         ("/keepalive", ["note", "n"], ["string", "int64"], [10, 300032]))
        login_entry = next(line for line in self.server.log() if line["path"] == "/login")
        self.assertNotIn("wonder", json.dumps(login_entry))  # values never reach the log

    def test_refused_logins_say_so_without_an_error(self):
        for user, password in (("alice", "wrong"), ("carol", "disabled"), ("nobody", "x"),
                               ("Staff", "x")):
            with self.subTest(user=user), self.server.client() as client:
                client.handshake()
                reply = client.login(user, password)
                self.assertTrue(reply.success)
                self.assertEqual(reply.results["loginSuccess"], False)
                self.assertEqual(reply.attachments, [])
        with self.server.client() as client:
            client.handshake()
            garbled = client.request("/login", [param("username", "alice"),
                                                param("password", "not enciphered")])
            self.assertEqual(garbled.results["loginSuccess"], False)

    def test_unsupported_and_unknown_paths_answer_the_error_text(self):
        client, _ = self.logged_in()
        for path, text in (("/mail/send",
                            "The request '/mail/send' is not supported by the stand-in"),
                           ("/record/ADD", "Unknown request '/record/ADD'")):
            with self.subTest(path=path):
                reply = client.request(path)
                self.assertFalse(reply.success)
                lines = reply.error_lines()
                self.assertEqual(lines["ExceptionClass"], "EServerError")
                self.assertEqual((lines["ErrorCode"], lines["Severity"]), ("-1", "esError"))
                self.assertEqual(lines["Description"], text)
        self.assertTrue(client.request("/keepalive").success)  # the connection carries on

    def test_server_information(self):
        client, _ = self.logged_in()
        reply = client.request("/license/server/info")
        info = {item["name"]: item["value"] for item in json.loads(reply.results["systemInfo"])}
        self.assertTrue(info["serverVersion"].startswith("1.3"))
        self.assertEqual((info["systemName"], info["systemId"]), ("StandInTest", "TESTSYSTEM"))
        self.assertIs(info["serverHasCommand"], False)

    def test_reconnect_keeps_the_session(self):
        first, sid = self.logged_in()
        first.close()
        with self.server.client() as second:
            hello = second.handshake(reconnect_id=sid)
            self.assertEqual(hello["serverConnectionID"], sid)
            again = second.login("alice", "wonder land", relogin_sid=sid)
            self.assertEqual((again.results["loginSuccess"], again.results["sid"]), (True, sid))
            self.assertTrue(second.request("/keepalive").success)
        relogin = [line for line in self.server.log() if line["path"] == "/login"
                   and line["params"][0] == "sid"][-1]
        self.assertEqual((relogin["params"][-1], relogin["kinds"][-1]), ("loginReason", "int64"))

    def test_presenting_another_users_session_id_takes_nothing_over(self):
        alice, alice_sid = self.logged_in()
        for relogin in (0, alice_sid):
            with self.subTest(relogin=relogin), self.server.client() as bob:
                bob.handshake(reconnect_id=alice_sid)
                reply = bob.login("bob", "builder", relogin_sid=relogin)
                self.assertTrue(reply.results["loginSuccess"])
                self.assertNotEqual(reply.results["sid"], alice_sid)
                bob.request("/message", [param("session", alice_sid),
                                         param("message", text_message("still yours"))])
        alice.request("/keepalive")
        self.assertEqual(alice.push()["_message"], "still yours")

    def test_opened_sessions_lists_the_users_other_sessions(self):
        one, first_sid = self.logged_in()
        _, second_sid = self.logged_in()
        self.logged_in("bob", "builder")
        listed = json.loads(one.request("/sessions/read").results["openedSessions"])
        sids = {entry["sid"] for entry in listed}
        self.assertIn(second_sid, sids)
        self.assertNotIn(first_sid, sids)
        self.assertEqual({entry["userName"] for entry in listed}, {"alice"})

    def test_message_is_pushed_right_after_the_receivers_next_reply(self):
        alice, _ = self.logged_in()
        bob, bob_sid = self.logged_in("bob", "builder")
        sent = alice.request("/message", [param("session", bob_sid), param("user", ""),
                                          param("host", ""), param("message", text_message("hi")),
                                          param("propagated", False)])
        self.assertTrue(sent.success, sent.document)
        self.assertIsNone(bob.push(wait=0.2))  # nothing arrives between exchanges
        self.assertTrue(bob.request("/keepalive").success)
        self.assertEqual(bob.push(), {"_type": 100002, "_message": "hi"})

    def test_message_to_a_user_reaches_all_their_sessions(self):
        alice, _ = self.logged_in()
        bobs = [self.logged_in("bob", "builder")[0] for _ in range(2)]
        alice.request("/message", [param("session", -1), param("user", "BOB"),
                                   param("message", text_message("all"))])
        for bob in bobs:
            bob.request("/keepalive")
            self.assertEqual(bob.push()["_message"], "all")

    def test_a_message_to_no_user_reaches_every_users_sessions(self):
        alice, _ = self.logged_in()
        bob, _ = self.logged_in("bob", "builder")
        sent = alice.request("/message", [param("session", -1), param("user", ""),
                                          param("host", ""), param("message", text_message("hi")),
                                          param("propagated", False)])
        self.assertTrue(sent.success, sent.document)
        self.assertGreaterEqual(sent.results["delivered"], 2)  # the sender's own among them
        bob.request("/keepalive")
        self.assertEqual(bob.push(), {"_type": 100002, "_message": "hi"})

    def test_settings_are_read_by_everyone_and_written_by_administrators(self):
        bob, _ = self.logged_in("bob", "builder")
        root, _ = self.logged_in("ROOT", "rootpw")
        written = [param("NAME", "openai-host"), param("VAL", "127.0.0.1:9")]
        for path, params in (("/settings/update", written),
                             ("/settings/delete", [param("NAME", "openai-host")])):
            refused = bob.request(path, params)
            self.assertFalse(refused.success)
            self.assertIn(f"Only an administrator may use {path}",
                          refused.error_lines()["Description"])
        self.assertTrue(root.request("/settings/update", written).success)
        read = bob.request("/settings/read")
        self.assertTrue(read.success, read.document)
        self.assertTrue(root.request("/settings/delete", [param("NAME", "openai-host")]).success)

    def test_only_administrators_end_other_users_sessions(self):
        alice, alice_sid = self.logged_in()
        bob, _ = self.logged_in("bob", "builder")
        end = [param("session", alice_sid), param("message", text_message("bye", 100001))]
        refused = bob.request("/message", end)
        self.assertFalse(refused.success)
        self.assertIn("Only an administrator", refused.error_lines()["Description"])
        self.assertTrue(alice.request("/keepalive").success)

        root, _ = self.logged_in("ROOT", "rootpw")
        self.assertTrue(root.request("/message", end).success)
        ended = alice.request("/keepalive")
        self.assertEqual(ended.error_lines()["ErrorCode"], "159")
        self.assertEqual(alice.push(), {"_type": 100001, "_message": "bye"})
        hello_again = alice.login("alice", "wonder land")  # a new login starts a new session
        self.assertTrue(hello_again.results["loginSuccess"])
        self.assertTrue(alice.request("/keepalive").success)


class PlainModeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = StandIn(tls=False, args=("--login-redirect", "other.example:9000"))
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def test_a_tls_client_hello_is_closed_at_once(self):
        raw = socket.create_connection(("127.0.0.1", self.server.port), 5)
        context = ssl.create_default_context()
        with self.assertRaises((ssl.SSLError, ConnectionError, OSError)):
            context.wrap_socket(raw, server_hostname="localhost")
        raw.close()
        with self.server.client() as client:  # the same port then speaks plain TCP
            self.assertIn("serverConnectionID", client.handshake())
        self.assertTrue(self.server.alive())

    def test_login_redirect_and_relogin_without_redirect(self):
        with self.server.client() as client:
            client.handshake()
            reply = client.login("alice", "wonder land")
            self.assertEqual(reply.results["loginRedirect"], "other.example:9000")
            self.assertEqual(reply.results["loginSuccess"], False)
            self.assertEqual(reply.attachments, [])


class RefusingServerTest(unittest.TestCase):
    def test_refuse_switch_refuses_every_handshake_with_its_reason(self):
        with StandIn(tls=False, args=("--refuse-handshakes", "down for maintenance")) as server:
            for _ in range(2):
                with server.client() as client:
                    hello = client.handshake()
                    self.assertEqual((hello["refused"], hello["refusedReason"]),
                                     (True, "down for maintenance"))
                    self.assertNotIn("serverConnectionID", hello)


class AbandonedTransactionTest(unittest.TestCase):
    """A session whose connection dropped inside a transaction keeps it while a reconnect may
    still come; after the abandoned-transaction time it is rolled back, so that the others'
    writes, which its lock refused, succeed again."""

    def root(self, server, reconnect_id: int = 0):
        client = server.client()
        self.addCleanup(client.close)
        client.handshake(reconnect_id=reconnect_id)
        reply = client.login("ROOT", "rootpw", relogin_sid=reconnect_id)
        self.assertTrue(reply.results["loginSuccess"], reply.document)
        return client, reply.results["sid"]

    @staticmethod
    def setting(name: str, value: str) -> list:
        return [param("NAME", name), param("VAL", value)]

    @staticmethod
    def settings(client) -> dict:
        table = read_binary(client.request("/settings/read").attachments[0])
        return {table.value(row, "NAME").value: table.value(row, "VAL").value
                for row in range(len(table.records))}

    def held_write(self, server, name: str):
        """A session that wrote the setting inside a transaction and lost its connection."""
        holder, sid = self.root(server)
        tid = holder.request("/transaction/start").results["transactionId"]
        self.assertTrue(holder.request("/settings/update", self.setting(name, "held"),
                                       tid=tid).success)
        holder.close()
        return sid, tid

    def test_a_dropped_sessions_transaction_is_rolled_back_after_the_set_time(self):
        with StandIn(tls=False, args=("--abandoned-transaction-timeout", "0.5")) as server:
            other, _ = self.root(server)
            self.assertTrue(other.request("/settings/update", self.setting("made", "1")).success)
            sid, tid = self.held_write(server, "dropped")
            deadline = time.monotonic() + 30
            while True:
                reply = other.request("/settings/update", self.setting("after", "2"))
                if reply.success:
                    break
                self.assertIn("locked by another transaction", reply.error_lines()["Description"])
                self.assertLess(time.monotonic(), deadline, "the lock was never given up")
                time.sleep(0.05)
            self.assertEqual(self.settings(other), {"after": "2", "made": "1"})
            # Back too late, the session finds its transaction ended, not committed.
            back, _ = self.root(server, reconnect_id=sid)
            refused = back.request("/transaction/commit", tid=tid)
            self.assertIn(f"Transaction {tid} is not open in this session",
                          refused.error_lines()["Description"])
            self.assertNotIn("dropped", self.settings(back))

    def test_a_session_back_in_time_carries_on_with_its_transaction(self):
        with StandIn(tls=False) as server:  # the default time: half a minute
            sid, tid = self.held_write(server, "kept")
            back, _ = self.root(server, reconnect_id=sid)
            self.assertTrue(back.request("/transaction/commit", tid=tid).success)
            reader, _ = self.root(server)
            self.assertEqual(self.settings(reader).get("kept"), "held")


if __name__ == "__main__":
    unittest.main()
