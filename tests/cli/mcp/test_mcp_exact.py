"""Numbers beyond a double through velmora-mcp, spoken to by hand: each
revision with structured content gets them there as strings holding their
literals, and every revision's text block keeps the service's literals."""

import json
import unittest

from cli_support import MODERN, MODERN_META
from sandbox_support import ORDERS, SandboxTestCase
from test_mcp_protocol import McpTestCase, initialize, request

RECORD = "1796000000000000001"
# What the service sends, literal by literal, and what structured content holds.
LITERALS = [
    ("big", "1234567890123456789", "1234567890123456789"),
    ("exact", "1234567890.123456789", "1234567890.123456789"),
    ("sixteen", "0.1234567890123456", "0.1234567890123456"),
    ("below", "-9007199254740993", "-9007199254740993"),
    ("price", "1234.50", 1234.5),
    ("count", "12", 12),
    ("limit", "9007199254740992", 9007199254740992),
]
ANSWER = ('[{"match": {"method": "GET", "path": "/open/v1/tables/%s/records/%s"}, "times": -1, "json": '
          '{"code": "OK", "success": true, "message": "ok", "data": {"id": "%s", "values": {%s}}}}]'
          % (ORDERS, RECORD, RECORD, ", ".join(f'"{name}": {literal}' for name, literal, _ in LITERALS)))


class ExactNumbersTest(SandboxTestCase, McpTestCase):
    def record_get(self, version):
        server = self.start()
        params = {"name": "record_get", "arguments": {"tableId": ORDERS, "id": RECORD}}
        if version == MODERN:
            params["_meta"] = MODERN_META
        else:
            server.ask(initialize(version))
        return server.ask(request(1, "tools/call", params))["result"]

    def test_structured_content_holds_numbers_beyond_a_double_as_their_literals(self):
        self.sandbox.script_text(ANSWER)
        for version in [MODERN, "2025-11-25", "2025-06-18", "2025-03-26"]:
            with self.subTest(version=version):
                result = self.record_get(version)
                self.assertNotIn("isError", result)
                text = result["content"][0]["text"]
                for name, literal, _ in LITERALS:
                    self.assertIn(f'"{name}":{literal}', text)
                if version == "2025-03-26":
                    self.assertNotIn("structuredContent", result)
                    continue
                values = result["structuredContent"]["data"]["values"]
                self.assertEqual(values, {name: shown for name, _, shown in LITERALS})
                self.assertEqual(result["structuredContent"]["data"]["id"], RECORD)


if __name__ == "__main__":
    unittest.main()
