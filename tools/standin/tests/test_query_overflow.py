"""A SUM of whole numbers that leaves the 64-bit range: the select is refused naming the
aggregate and why, never answered as an internal error; a sum that fits is answered."""

from __future__ import annotations

import copy
import json
import unittest

from orvandel_standin.tdata import read_binary

from .support import DEFAULT_SEED, ServedTestCase, param

NUMS_ID = "00000000000000000000000000000801"
TOP = 2**62


def seed() -> dict:
    files = copy.deepcopy(DEFAULT_SEED)
    files["classes.json"] = [{"ID": NUMS_ID, "NAME": "NUMS",
                              "fields": [{"name": "REGION", "type": "dtVarString"},
                                         {"name": "BIG", "type": "dtLargeint"}]}]
    rows = [("RND1", TOP), ("RND1", TOP), ("RND1", TOP), ("RND1", -2**63),
            ("RND2", 5), ("RND2", 7), ("FIT", TOP), ("FIT", TOP - 1), ("FIT", -2**63)]
    files["records.json"] = [{"CLASS": "NUMS", "ID": f"{0x900 + index:032X}",
                              "fields": {"REGION": region, "BIG": big}}
                             for index, (region, big) in enumerate(rows)]
    return files


def select(prefix: str, grouped: bool) -> dict:
    query = {"from": [{"table": "NUMS", "alias": "X"}],
             "fields": [{"table": "X", "name": "BIG", "aggr": "SUM", "alias": "TOTAL"}],
             "where": [{"bind": "", "table": "X", "field": "REGION",
                        "condition": "starts with", "value": prefix}]}
    if grouped:
        query["fields"].insert(0, {"table": "X", "name": "REGION"})
        query["group"] = [{"field": "X.REGION"}]
        query["order"] = [{"field": "X.REGION"}]
    return query


class SumOverflowTest(ServedTestCase):
    @classmethod
    def seed_files(cls) -> dict:
        return seed()

    def test_a_sum_beyond_64_bits_is_refused_naming_it(self):
        client = self.logged_in("root", "rootpw")
        refused = ("The SUM of X.BIG cannot be answered: adding up the values leaves the 64-bit "
                   "integer range")
        cases = [
            # (prefix, grouped, refused, rows answered)
            ("RND", False, True, None),
            # One group's sum leaves the range: the whole select is refused, also for the
            # group whose sum fits.
            ("RND", True, True, None),
            ("RND2", True, False, [["RND2", 12]]),
            ("FIT", False, False, [[-1]]),
            ("FIT", True, False, [["FIT", -1]]),
        ]
        for prefix, grouped, is_refused, rows in cases:
            with self.subTest(prefix=prefix, grouped=grouped):
                reply = client.request("/record/query/select",
                                       [param("select", json.dumps(select(prefix, grouped)))])
                if is_refused:
                    self.assertFalse(reply.success, reply.document)
                    self.assertIn(refused, reply.results["error"])
                    self.assertNotIn("Internal error", reply.results["error"])
                else:
                    self.assertTrue(reply.success, reply.document)
                    table = read_binary(reply.attachments[0])
                    self.assertEqual([[value.value for value in record]
                                      for record in table.records], rows)
        # The refusals left the stand-in serving: a later select is answered.
        self.assertTrue(client.request("/record/query/select", [
            param("select", json.dumps(select("RND2", False)))]).success)


if __name__ == "__main__":
    unittest.main()
