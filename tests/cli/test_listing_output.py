"""A listing as the service wrote it, white space, escapes and member order
its own, printed byte for byte as the result it holds: members sorted by
name, strings escaped as the program escapes them, numbers as written."""

import json
import unittest

from sandbox_support import ORDERS, SandboxTestCase

# Rows out of order, with white space, escapes, html characters, a line
# separator, a long number, a pair of surrogates and empty containers.
BODY = ('{ "success" : true, "code":null, "message":"",\n "data": {"total":2, "rows": [\n'
        ' {"b":"<x>&\\u0041\\/","a":12345678901234567890123.50,"values":{"z":"\\u2028","y":[ ],"x":{}}},\n'
        ' {"note":"line\\nnext\\t\\"q\\"","id":"\\ud83d\\ude00", "e\\u0301":[true,false,null]}],'
        ' "nextCursor":"c2"}}')

ROW_ONE = '{"a":12345678901234567890123.50,"b":"%s","values":{"x":{},"y":[],"z":"\\u2028"}}'
ROW_TWO = '{"e\u0301":[true,false,null],"id":"\U0001F600","note":"line\\nnext\\t\\"q\\""}'


class ListingOutputTest(SandboxTestCase):
    def listing(self, *flags):
        self.sandbox.script({"match": {"path": "*"}, "body": BODY})
        return self.run_cli("record", "list", "--table", ORDERS, *flags)

    def test_json_holds_the_data_sorted_and_escaped(self):
        json.loads(BODY)
        result = self.listing()
        self.assertEqual(result.code, 0, result.err)
        rows = "[%s,%s]" % (ROW_ONE % "<x>&A/", ROW_TWO)
        self.assertTrue(result.out.startswith('{"ok":true,"data":{"nextCursor":"c2","rows":%s,"total":2},"meta":{'
                                              % rows), result.out)
        self.assertEqual(result.json()["meta"]["total"], 2)

    def test_ndjson_escapes_html_in_each_row(self):
        result = self.listing("--output", "ndjson")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.out, "%s\n%s\n" % (ROW_ONE % "\\u003cx\\u003e\\u0026A/", ROW_TWO))
        self.assertEqual(json.loads(result.err)["meta"]["nextCursor"], "c2")

    def test_malformed_answer_prints_nothing(self):
        for body in (BODY[:-1], BODY + "x", BODY.replace('"total"', '"rows"')):
            for output in ("json", "ndjson"):
                with self.subTest(body=body[-20:], output=output):
                    self.sandbox.reset()
                    self.sandbox.script({"match": {"path": "*"}, "body": body})
                    result = self.run_cli("record", "list", "--table", ORDERS, "--output", output)
                    self.assertEqual(result.out, "")
                    self.assertEqual(json.loads(result.err)["error"]["code"], "INVALID_RESPONSE")


if __name__ == "__main__":
    unittest.main()
