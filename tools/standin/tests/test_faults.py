"""Faults armed through the control port, and malformed input that must not end the server."""

from __future__ import annotations

import json
import select
import socket
import struct
import time
import unittest

from .support import MAGIC, StandIn

BIG_ID = 5_000_000_000  # session ids above 32 bits must travel unchanged


class ControlPortTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = StandIn(tls=False, args=("--first-session-id", str(BIG_ID)))
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def tearDown(self):
        self.assertTrue(self.server.alive(), self.server.errors())
        self.assertNotIn("unexpected error", self.server.errors())

    def logged_in(self):
        client = self.server.client()
        self.addCleanup(client.close)
        client.handshake()
        reply = client.login("alice", "wonder land")
        self.assertTrue(reply.results["loginSuccess"])
        return client, reply.results["sid"]

    def control(self, cmd: str, **arguments) -> dict:
        answer = self.server.control(cmd, **arguments)
        self.assertTrue(answer["ok"], answer)
        return answer

    def test_session_ids_above_32_bits(self):
        _, sid = self.logged_in()
        self.assertGreaterEqual(sid, BIG_ID)

    def test_drop_before_the_reply_closes_without_answering(self):
        client, _ = self.logged_in()
        self.control("drop_next")
        client.send("/keepalive")
        with self.assertRaises(ConnectionError):
            client.receive()
        self.assertEqual(self.server.log()[-1]["outcome"], "dropped")
        fresh, _ = self.logged_in()  # only the next request was dropped
        self.assertTrue(fresh.request("/keepalive").success)

    def test_drop_after_the_reply_answers_then_closes(self):
        client, _ = self.logged_in()
        self.control("drop_next", when="after_reply")
        self.assertTrue(client.request("/keepalive").success)
        self.assertTrue(client.closed_by_peer())

    def test_drop_only_a_request_to_the_path(self):
        client, _ = self.logged_in()
        self.control("drop_next", path="/transaction/commit")
        self.assertTrue(client.request("/keepalive").success)
        client.send("/transaction/commit")
        with self.assertRaises(ConnectionError):
            client.receive()
        self.assertEqual(self.server.log()[-1]["outcome"], "dropped")
        self.assertEqual(self.server.log()[-1]["path"], "/transaction/commit")

    def test_drop_instead_of_the_reply_carries_the_request_out(self):
        client, _ = self.logged_in()
        self.control("drop_next", when="instead_of_reply")
        client.send("/keepalive")
        with self.assertRaises(ConnectionError):
            client.receive()
        self.assertEqual(self.server.log()[-1]["outcome"], "dropped_reply")

    def test_refuse_the_next_handshake_only(self):
        self.control("refuse_next_handshake", reason="not now")
        with self.server.client() as refused:
            hello = refused.handshake()
            self.assertEqual((hello.get("refused"), hello.get("refusedReason")), (True, "not now"))
        with self.server.client() as accepted:
            self.assertNotIn("refused", accepted.handshake())

    def test_error_on_the_next_request_only(self):
        client, _ = self.logged_in()
        self.control("error_next", code=42, description="disk full")
        failed = client.request("/keepalive")
        self.assertFalse(failed.success)
        lines = failed.error_lines()
        self.assertEqual((lines["ErrorCode"], lines["Description"]), ("42", "disk full"))
        self.assertTrue(client.request("/keepalive").success)

    def test_a_reply_that_cannot_be_written_is_answered_as_an_error(self):
        client, _ = self.logged_in()
        # 2**70 fits no integer of the wire: writing the table fails.
        self.control("reply_next", attachments=[{"table": {"fields": ["N"], "rows": [[2**70]]}}])
        failed = client.request("/keepalive")
        self.assertFalse(failed.success)
        self.assertIn("Internal error of the stand-in", failed.error_lines()["Description"])
        self.assertTrue(client.request("/keepalive").success)

    def test_code_159_ends_the_session(self):
        client, _ = self.logged_in()
        self.control("end_session_next")
        self.assertEqual(client.request("/keepalive").error_lines()["ErrorCode"], "159")
        self.assertEqual(client.request("/license/server/info").error_lines()["ErrorCode"], "159")
        self.assertIsNone(client.push(wait=0.1))  # the error reply itself told the client
        self.assertTrue(client.login("alice", "wonder land").results["loginSuccess"])
        self.assertTrue(client.request("/keepalive").success)

    def test_pushed_messages_follow_replies_one_at_a_time(self):
        client, sid = self.logged_in()
        for text in ("first", "second"):
            answer = self.control("push", session=sid, message=text, params={"n": 1})
        self.assertEqual(answer["queued"], 2)
        self.assertIsNone(client.push(wait=0.2))
        client.request("/keepalive")
        self.assertEqual(client.push(), {"_type": 100002, "_message": "first",
                                         "_params": [{"name": "n", "value": 1}]})
        client.request("/keepalive")
        self.assertEqual(client.push()["_message"], "second")
        client.request("/keepalive")
        self.assertIsNone(client.push(wait=0.1))

    def test_flush_pushes_sends_every_waiting_message_after_the_next_reply(self):
        client, sid = self.logged_in()
        for text in ("first", "second"):
            self.control("push", session=sid, message=text)
        self.control("flush_pushes_next")
        self.assertTrue(client.request("/keepalive").success)
        deadline = time.monotonic() + 5
        while client.buffer.count(b"}") < 2 and time.monotonic() < deadline:
            client._fill()
        decoder = json.JSONDecoder()
        text = client.buffer.decode()
        first, end = decoder.raw_decode(text)
        second, _ = decoder.raw_decode(text[end:])
        self.assertEqual([first["_message"], second["_message"]], ["first", "second"])
        client.buffer = b""
        self.assertFalse(self.control("faults")["flush_pushes"])
        self.assertTrue(client.request("/keepalive").success)
        self.assertIsNone(client.push(wait=0.1))

    def test_trickle_writes_the_next_answer_in_pieces(self):
        for part in ("handshake", "reply"):
            with self.subTest(part=part):
                client = self.server.client()
                self.addCleanup(client.close)
                self.control("trickle_next", part=part, chunk=3, delay=0.002)
                self.assertIn(part, self.control("faults")["trickle"])
                self.assertIn("serverConnectionID", client.handshake())
                self.assertTrue(client.login("alice", "wonder land").results["loginSuccess"])
                self.assertEqual(self.control("faults")["trickle"], {})
        self.assertFalse(self.server.control("trickle_next", part="body")["ok"])
        self.assertFalse(self.server.control("trickle_next", chunk=0)["ok"])

    def test_pushing_session_end_ends_the_session(self):
        client, sid = self.logged_in()
        self.control("push", session=sid, type=100001, message="closed by admin")
        self.assertEqual(client.request("/keepalive").error_lines()["ErrorCode"], "159")
        self.assertEqual(client.push(), {"_type": 100001, "_message": "closed by admin"})

    def test_stall_holds_the_reply_until_released(self):
        client, _ = self.logged_in()
        self.control("stall_next", seconds=60)
        client.send("/keepalive")
        # Release only once the server holds the reply; a release before that
        # would only disarm the stall.
        deadline = time.monotonic() + 30
        while self.control("faults")["stalling"] == 0:
            self.assertLess(time.monotonic(), deadline, "the stall never began")
            time.sleep(0.01)
        ready, _, _ = select.select([client.sock], [], [], 0.3)
        self.assertEqual(ready, [])
        self.control("release")
        self.assertTrue(client.receive().success)
        self.assertTrue(self.server.log()[-1]["stalled"])

    def test_stall_with_a_path_waits_for_that_request(self):
        client, _ = self.logged_in()
        self.control("stall_next", seconds=60, path="/license/server/info", skip=1)
        # Other paths, and the skipped request of that path, are answered.
        self.assertTrue(client.request("/keepalive").success)
        self.assertTrue(client.request("/license/server/info").success)
        self.assertEqual(self.control("faults")["stall"]["skip"], 0)
        client.send("/license/server/info")
        deadline = time.monotonic() + 30
        while self.control("faults")["stalling"] == 0:
            self.assertLess(time.monotonic(), deadline, "the stall never began")
            time.sleep(0.01)
        self.assertIsNone(self.control("faults")["stall"])
        self.control("release")
        self.assertTrue(client.receive().success)
        self.assertTrue(self.server.log()[-1]["stalled"])
        self.assertFalse(self.server.control("stall_next", skip=-1)["ok"])

    def test_sessions_and_bad_commands(self):
        _, sid = self.logged_in()
        listed = self.control("sessions")["sessions"]
        self.assertIn(sid, [entry["id"] for entry in listed])
        for command in ({"cmd": "explode"}, {"cmd": "push", "session": -5},
                        {"cmd": "error_next", "code": "x"}, {"cmd": "drop_next", "when": "never"},
                        {"cmd": "stall_next", "seconds": -1}):
            with self.subTest(command=command):
                self.assertFalse(self.server.control(**command)["ok"])
        self.server._control_file.write(b"not json\n")
        self.server._control_file.flush()
        self.assertFalse(json.loads(self.server._control_file.readline())["ok"])


class MalformedInputTest(unittest.TestCase):
    """Bad frames get a clear error (when an answer is possible) and never end the server."""

    @classmethod
    def setUpClass(cls):
        cls.server = StandIn(tls=False, args=("--max-frame-bytes", "4096",
                                              "--max-attachment-bytes", "65536",
                                              "--max-attachments", "4"))
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def tearDown(self):
        self.assertTrue(self.server.alive(), self.server.errors())
        self.assertNotIn("unexpected error", self.server.errors())
        with self.server.client() as client:  # the server still serves a whole session
            client.handshake()
            self.assertTrue(client.login("bob", "builder").results["loginSuccess"])

    def fresh(self):
        client = self.server.client()
        self.addCleanup(client.close)
        client.handshake()
        return client

    def frame(self, payload: bytes) -> bytes:
        return struct.pack(">i", len(payload)) + payload

    def test_frames_that_cannot_be_followed_are_answered_then_closed(self):
        cases = [
            ("negative length", struct.pack(">i", -5), "negative length"),
            ("not JSON", self.frame(b"{request"), "not UTF-8 JSON"),
            ("not UTF-8", self.frame(b'{"request":"\xff"}'), "not UTF-8 JSON"),
            ("not an object", self.frame(b"[1,2]"), "not a JSON object"),
            ("deep nesting", self.frame(b"[" * 2000 + b"]" * 2000), "not UTF-8 JSON"),
            ("data not an array", self.frame(b'{"request":"/keepalive","data":5}'), "not an array"),
        ]
        for name, data, message in cases:
            with self.subTest(case=name):
                client = self.fresh()
                client.sock.sendall(data)
                reply = client.receive()
                self.assertFalse(reply.success)
                self.assertIn(message, reply.error_lines()["Description"])
                self.assertTrue(client.closed_by_peer())

    def test_requests_over_a_limit_are_answered_naming_it_and_the_connection_serves_on(self):
        big = "x" * 5000
        cases = [
            ("frame over the cap",
             self.frame(json.dumps({"request": "/keepalive", "params": [{"name": "T", "value": big}],
                                    "data": [{}, {"size": 3}, {"s": "]\\\",["}]}).encode())
             + self.frame(b"") + self.frame(b"abc") + self.frame(b"[,]"),
             "request frame of 5", "limit of 4096 bytes"),
            ("frame over the cap, no attachments",
             self.frame(json.dumps({"request": "/keepalive", "DATA": [], "p": big}).encode()),
             "request frame of 5", "limit of 4096 bytes"),
            ("too many attachments",
             self.frame(json.dumps({"request": "/keepalive", "data": [{}] * 5}).encode())
             + self.frame(b"a") * 5, "5 attachments", "limit of 4"),
            ("attachment over the cap",
             self.frame(b'{"request":"/keepalive","data":[{"size":70000},{}]}')
             + self.frame(b"y" * 70000) + self.frame(b"z"), "attachment frame of 70000 bytes",
             "limit of 65536 bytes"),
        ]
        for name, data, message, limit in cases:
            with self.subTest(case=name):
                client = self.fresh()
                client.sock.sendall(data)
                reply = client.receive()
                self.assertFalse(reply.success)
                self.assertIn(message, reply.error_lines()["Description"])
                self.assertIn(limit, reply.error_lines()["Description"])
                # Read past in step: the next request on the connection is answered.
                self.assertTrue(client.login("bob", "builder").results["loginSuccess"])

    def test_a_frame_announced_over_the_cap_is_answered_before_it_arrives(self):
        client = self.fresh()
        client.sock.sendall(struct.pack(">i", 0x7FFFFFFF))
        reply = client.receive()
        self.assertIn("larger than the limit of 4096 bytes", reply.error_lines()["Description"])

    def test_readable_frames_that_are_not_requests_keep_the_connection(self):
        client = self.fresh()
        for document, message in (({"params": []}, "names no request path"),
                                  ({"request": "/keepalive", "params": 3}, "parameter list"),
                                  ({"request": "/keepalive", "tid": "x"}, "'tid'"),
                                  ({"request": 7}, "names no request path")):
            with self.subTest(document=document):
                reply = client.request("", raw_document=document)
                self.assertIn(message, reply.error_lines()["Description"])
        reply = client.request("/keepalive")  # not logged in, but answered on the same connection
        self.assertIn("Not logged in", reply.error_lines()["Description"])

    def test_attachment_frames_of_a_bad_request_are_still_consumed(self):
        client = self.fresh()
        client.sock.sendall(self.frame(b'{"data":[{"type":"strange"},{}]}')
                            + self.frame(b"abc") + self.frame(b""))
        self.assertIn("names no request path", client.receive().error_lines()["Description"])
        self.assertTrue(client.login("bob", "builder").results["loginSuccess"])

    def test_broken_connections_and_handshakes(self):
        cases = [
            b"HELLOWORLD{}",  # no magic
            MAGIC + b"[1,2]",  # connection information that is not an object
            MAGIC + b'{"clientConnectionID":1',  # cut short
        ]
        for data in cases:
            with self.subTest(data=data):
                sock = socket.create_connection(("127.0.0.1", self.server.port), 5)
                sock.sendall(data)
                if data.endswith(b"1"):
                    sock.shutdown(socket.SHUT_WR)
                with sock:
                    self.assertEqual(sock.recv(100), b"")  # closed without an answer
        client = self.fresh()  # a frame cut short, then the connection closes
        client.sock.sendall(struct.pack(">i", 100) + b"{")
        client.close()
        partial = self.fresh()
        partial.sock.sendall(self.frame(b'{"request":"/keepalive","data":[{"size":9}]}') + b"\0\0")
        partial.close()


if __name__ == "__main__":
    unittest.main()
