"""JSON value forms, the error text form and the password cipher."""

from __future__ import annotations

import subprocess
import unittest

from .support import CIPHER

from orvandel_standin.cipher import (DEFAULT_PASSWORD_IV, DEFAULT_PASSWORD_KEY, CipherError,
                                     PasswordCipher)
from orvandel_standin.errors import FormatError, ServerError, SessionEnded, split_error_text
from orvandel_standin.json_values import format_double, json_kind, json_to_variant, variant_to_json
from orvandel_standin.request_table import CODE_BY_PATH, REQUEST_TABLE
from orvandel_standin.variants import (NULL, UNASSIGNED, Variant, byte_array, date, double,
                                       int32, string_array, ustr)

DATE = 45322.54524594908  # 2024-01-31T13:05:09.250Z


class JsonWritingTest(unittest.TestCase):
    CASES = [
        # value, written form, written form with the simple-variant option
        (int32(5), 5, 5),
        (Variant(19, 7), 7, 7),
        (Variant(21, 2**64 - 1), 2**64 - 1, 2**64 - 1),
        (double(3.0), "3.0", "3.0"),
        (double(0.25), "0.25", "0.25"),
        (double(1 / 3), "0.333333333333333", "0.333333333333333"),
        (double(1e20), "1E+20", "1E+20"),
        (Variant(6, 12.5), "12.5", "12.5"),
        (date(DATE), {"type": "date", "value": "2024-01-31T13:05:09.250Z"},
         "2024-01-31T13:05:09.250Z"),
        (date(0), None, None),
        (date(-700000), None, None),
        (Variant(11, True), True, True),
        (NULL, None, None),
        (UNASSIGNED, None, None),
        (ustr("Grüße"), "Grüße", "Grüße"),
        (Variant(256, "Grüße".encode()), "Grüße", "Grüße"),
        (Variant(0x2003, [1, 2]), {"kind": "array", "type": "int", "value": "0100000002000000"},
         "0100000002000000"),
        (byte_array(b"\x01\xAB"), {"kind": "array", "type": "byte", "value": "01AB"}, "01AB"),
        (string_array(["a", "b"]), {"kind": "array", "type": "string", "value": ["a", "b"]},
         ["a", "b"]),
        (Variant(0x200C, [int32(1), date(DATE)]),
         {"kind": "array", "type": "variant",
          "value": [1, {"type": "date", "value": "2024-01-31T13:05:09.250Z"}]},
         [1, "2024-01-31T13:05:09.250Z"]),
    ]

    def test_written_forms(self):
        for value, plain, simple in self.CASES:
            with self.subTest(value=value):
                self.assertEqual(variant_to_json(value), plain)
                self.assertEqual(variant_to_json(value, simple=True), simple)

    def test_values_without_a_form_are_refused(self):
        for value, message in ((Variant(0x200C, [Variant(13, {})]), "nested variant IUnknown"),
                               (Variant(14, 1), "Unsupported variant type"),
                               (Variant(0x2009, []), "Unsupported variant type")):
            with self.subTest(value=value), self.assertRaisesRegex(FormatError, message):
                variant_to_json(value)


class JsonReadingTest(unittest.TestCase):
    CASES = [
        (5, Variant(20, 5)),
        (2.0, Variant(20, 2)),
        (2.5, Variant(5, 2.5)),
        ("3.0", ustr("3.0")),  # a double written as text reads back as text
        (None, NULL),
        (True, Variant(11, True)),
        ([], Variant(0x200C, [])),
        ([1, "a"], Variant(0x200C, [Variant(20, 1), ustr("a")])),
        ([{"a": 1}], ustr('[{"a":1}]')),
        ({"a": 1}, ustr('{"a":1}')),
        ({"type": "date", "value": "2024-01-31T14:05:09.250+01:00"}, date(DATE)),
        ({"type": "date", "value": "not a date"}, UNASSIGNED),
        ({"type": "word", "value": "65537"}, Variant(18, 1)),
        ({"type": "small", "value": "65535"}, Variant(2, -1)),
        ({"type": "int", "value": 7}, Variant(20, 7)),  # a number follows the number rule
        ({"type": "bool", "value": "True"}, Variant(11, True)),
        ({"type": "double", "value": "0.5"}, Variant(5, 0.5)),
        ({"value": "plain"}, ustr("plain")),  # no "type": a string
        ({"value": {"nested": 1}}, UNASSIGNED),
        ({"kind": "array", "type": "string", "value": ["a", "b"]}, Variant(0x2008, ["a", "b"])),
        ({"kind": "array", "value": ["a"]}, Variant(0x2008, ["a"])),
        ({"kind": "array", "type": "int", "value": "01000000020000"}, Variant(0x2003, [1])),
        ({"kind": "array", "type": "byte", "value": "01zz03"}, Variant(0x2011, b"\x01\x00\x00")),
        ({"kind": "array", "type": "variant", "value": [1, "x"]},
         Variant(0x200C, [Variant(20, 1), ustr("x")])),
    ]

    def test_read_forms(self):
        for form, expected in self.CASES:
            with self.subTest(form=form):
                self.assertEqual(json_to_variant(form), expected)

    def test_written_forms_read_back(self):
        for value in (int32(-7), date(DATE), Variant(0x2003, [1, -2]), byte_array(b"\x00\xff"),
                      Variant(0x2005, [0.5]), Variant(11, False)):
            with self.subTest(value=value):
                back = json_to_variant(variant_to_json(value))
                self.assertEqual(back.value, value.value)

    def test_bad_typed_values_are_refused(self):
        for form in ({"type": "bogus", "value": "1"}, {"type": "int", "value": "abc"},
                     {"kind": "array", "type": "nothing", "value": "00"}):
            with self.subTest(form=form), self.assertRaises(FormatError):
                json_to_variant(form)

    def test_kinds_for_the_request_log(self):
        for form, kind in ((1, "int64"), (1.5, "double"), ("x", "string"), (None, "null"),
                           (True, "bool"), ([1], "array:variant"), ({"q": 1}, "object"),
                           ({"type": "date", "value": "x"}, "date"),
                           ({"kind": "array", "type": "byte", "value": ""}, "array:byte")):
            with self.subTest(form=form):
                self.assertEqual(json_kind(form), kind)
        self.assertEqual(json_kind(None, present=False), "empty")

    def test_double_text_is_shortest_with_fifteen_digits(self):
        for number, text in ((2.0, "2.0"), (0.5, "0.5"), (-0.1, "-0.1"),
                             (123456789.125, "123456789.125"), (1e15, "1E+15")):
            with self.subTest(number=number):
                self.assertEqual(format_double(number), text)
                self.assertEqual(float(text), number)


class ErrorTextTest(unittest.TestCase):
    def test_seven_lines_each_ended_by_the_separator(self):
        text = ServerError("Failed\r\nsecond line", code=-1, method="/x", cls="TFoo").text()
        self.assertTrue(text.endswith("###\r\n"))
        lines = split_error_text(text)
        self.assertEqual([line.split("=", 1)[0] for line in lines],
                         ["ExceptionClass", "Module", "Class", "Method", "ErrorCode", "Severity",
                          "Description"])
        self.assertEqual(lines[0], "ExceptionClass=EServerError")
        self.assertEqual(lines[2:6],
                         ["Class=TFoo", "Method=/x", "ErrorCode=-1", "Severity=esError"])
        self.assertEqual(lines[6], "Description=Failed\r\nsecond line")

    def test_session_ended_carries_code_159(self):
        lines = split_error_text(SessionEnded().text())
        self.assertEqual(lines[4], "ErrorCode=159")


class PasswordCipherTest(unittest.TestCase):
    """The cipher agrees with the openssl command, a real second implementation."""

    KEY_HEX = DEFAULT_PASSWORD_KEY.encode()[:32].hex()
    IV_HEX = DEFAULT_PASSWORD_IV.encode()[:16].hex()

    def openssl(self, data: bytes, *decrypt: str) -> bytes:
        return subprocess.run(
            ["openssl", "enc", "-aes-256-cbc", *decrypt, "-K", self.KEY_HEX, "-iv", self.IV_HEX,
             "-base64", "-A"], input=data, capture_output=True, check=True).stdout

    def test_agrees_with_openssl_both_ways(self):
        for text in ("", "secret", "x" * 16, "Grüße, wonder land! " * 5):
            with self.subTest(text=text):
                theirs = self.openssl(text.encode()).decode().strip()
                self.assertEqual(CIPHER.decrypt_text(theirs), text)
                ours = CIPHER.encrypt_text(text)
                self.assertEqual(ours.replace("\r\n", ""), theirs)
                self.assertEqual(self.openssl(ours.replace("\r\n", "").encode(), "-d").decode(),
                                 text)

    def test_long_texts_break_lines_every_76_characters(self):
        enciphered = CIPHER.encrypt_text("y" * 100)
        self.assertEqual([len(line) for line in enciphered.split("\r\n")], [76, 76])
        self.assertEqual(len(CIPHER.encrypt_text("")), 24)

    def test_wrong_key_or_damaged_text_is_a_cipher_error(self):
        other = PasswordCipher("k" * 32, DEFAULT_PASSWORD_IV)
        for text in ("not base64!", "QUJD", CIPHER.encrypt_text("secret")[:-4] + "AAA="):
            with self.subTest(text=text), self.assertRaises(CipherError):
                CIPHER.decrypt_text(text)
        enciphered = CIPHER.encrypt_text("secret")
        try:
            self.assertNotEqual(other.decrypt_text(enciphered), "secret")
        except CipherError:
            pass  # padding that does not check is the usual outcome


class RequestTableTest(unittest.TestCase):
    def test_paths_and_codes_are_unique(self):
        self.assertEqual(len(REQUEST_TABLE), 114)
        self.assertEqual(len(CODE_BY_PATH), 114)
        self.assertEqual(CODE_BY_PATH["/keepalive"], 220)
        self.assertEqual(CODE_BY_PATH["/classstorage/alterddl"], 1014)
        self.assertNotIn("/KeepAlive", CODE_BY_PATH)


if __name__ == "__main__":
    unittest.main()
