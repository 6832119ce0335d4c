"""Every kind of failure a tool call ends with, answered by velmora-mcp in each
revision, byte for byte as failure_answers.json keeps it: arguments refused
before anything is sent (a tool result in some revisions, JSON-RPC -32602 in
others), the pipeline's refusals with their hints, a refused cursor, a
disabled operation, the service's failures redacted and in name order, one
over the result budget, a write with an unknown outcome and a server without
a credential."""

import json
import os
import re
import subprocess
import tempfile
import unittest

from cli_support import MCP_BIN, MODERN, MODERN_META
from sandbox_support import DEMO_KEY, ORDERS, SandboxTestCase
from test_transport_causes import closed_port

ANSWERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "failure_answers.json")
REVISIONS = [MODERN, "2025-11-25", "2025-06-18", "2025-03-26"]
APP = "1792000000000000001"
RECORD = "1796000000000000001"
LARGE_RECORD = "1796000000000000002"
# A key the server generates, and the name of a file it keeps, differ on every run.
GENERATED_KEY = re.compile(r"(?<![0-9a-f])[0-9a-f]{32}(?![0-9a-f])")
FILE_NAME = re.compile(r"result-[0-9a-f]{16}")

# The service's own failure: the run's credential echoed, html characters,
# names out of order and a number beyond a double.
SERVICE_FAILURE = {"code": "FIELD_INVALID", "success": False, "message": "bad <value> & key " + DEMO_KEY,
                   "data": {"requestId": "svc-1", "details": {"zeta": [1, {"b": 2, "a": 1}],
                                                              "alpha": "echo " + DEMO_KEY,
                                                              "big": 12345678901234567890}}}
LARGE_FAILURE = {"code": "STATE_CONFLICT", "success": False, "message": "conflict",
                 "data": {"details": {"rows": ["row %d %s" % (n, "." * 90) for n in range(60)]}}}
SCRIPTS = [
    {"match": {"method": "GET", "path": f"/open/v1/tables/{ORDERS}/records/{RECORD}"}, "status": 422,
     "times": -1, "json": SERVICE_FAILURE},
    {"match": {"method": "GET", "path": f"/open/v1/tables/{ORDERS}/records/{LARGE_RECORD}"}, "status": 409,
     "times": -1, "json": LARGE_FAILURE},
    {"match": {"method": "POST", "path": f"/open/v1/tables/{ORDERS}/records"}, "status": 409, "times": -1,
     "json": SERVICE_FAILURE},
]

# (case, where the server finds the service, tool, arguments).
CASES = [
    ("argument type", "sandbox", "record_get", {"tableId": 17, "id": "1"}),
    ("arguments not an object", "sandbox", "record_get", [1]),
    ("unknown argument", "sandbox", "record_get", {"tableId": ORDERS, "id": "1", "bogus": 1}),
    ("missing argument", "sandbox", "record_get", {"tableId": ORDERS}),
    ("pair: no such operation", "sandbox", "call_operation", {"name": "no_such_operation"}),
    ("pair: unknown argument", "sandbox", "call_operation", {"name": "team_list", "bogus": 1}),
    ("pair: arguments not an object", "sandbox", "call_operation", "x"),
    ("pair: inner argument type", "sandbox", "call_operation", {"name": "team_get", "arguments": {"id": 5}}),
    ("discovery: unknown toolset", "sandbox", "discover_operations", {"toolset": "nope"}),
    ("confirm", "sandbox", "key_revoke-self", {}),
    ("dry run", "sandbox", "key_revoke-self", {"confirm": True, "dryRun": True}),
    ("all pages", "sandbox", "table_list", {"appId": APP, "all": True}),
    ("cursor", "sandbox", "record_list", {"tableId": ORDERS, "cursor": "vmc1.bad"}),
    ("disabled", "sandbox", "table_delete", {"id": "1", "confirm": True}),
    ("service failure", "sandbox", "record_get", {"tableId": ORDERS, "id": RECORD}),
    ("service failure over the budget", "sandbox", "record_get", {"tableId": ORDERS, "id": LARGE_RECORD}),
    ("service failure kept in a file", "result dir", "record_get", {"tableId": ORDERS, "id": LARGE_RECORD}),
    ("write failure with a generated key", "sandbox", "record_create", {"tableId": ORDERS, "values": {}}),
    ("unknown outcome", "unreachable", "record_create",
     {"tableId": "7", "values": {}, "idempotencyKey": "retry-key-0001"}),
    ("no credential", "no credential", "auth_whoami", {}),
]


class FailureAnswersTest(SandboxTestCase):
    def environment(self, where):
        env = dict(self.env)
        if where == "unreachable":
            env["VELMORA_API_URL"] = f"http://127.0.0.1:{closed_port()}/api"
        if where == "no credential":
            del env["VELMORA_API_KEY"]
        return env

    def answers(self, revision, where):
        """The line the server answers each case of `where` with, by case, within
        the smallest result budget. One call runs at a time, so the service
        numbers its requests in order."""
        self.sandbox.reset()
        self.sandbox.script(*SCRIPTS)
        lines = []
        if revision != MODERN:
            lines.append({"jsonrpc": "2.0", "id": "init", "method": "initialize",
                          "params": {"protocolVersion": revision, "capabilities": {}}})
            lines.append({"jsonrpc": "2.0", "method": "notifications/initialized"})
        named = {}
        for ident, (case, at, tool, arguments) in enumerate(CASES):
            if at != where:
                continue
            params = {"name": tool, "arguments": arguments}
            if revision == MODERN:
                params["_meta"] = MODERN_META
            lines.append({"jsonrpc": "2.0", "id": ident, "method": "tools/call", "params": params})
            named[ident] = case
        kept = tempfile.mkdtemp(dir=self.home)
        args = ["--max-concurrent-calls", "1", "--max-result-bytes", "4096"]
        if where == "result dir":
            args += ["--result-dir", kept]
        proc = subprocess.run([MCP_BIN, *args], env=self.environment(where), timeout=120, capture_output=True,
                              input="".join(json.dumps(line) + "\n" for line in lines).encode())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        shown = lambda text: FILE_NAME.sub("<file>", GENERATED_KEY.sub("<generated key>", text).replace(kept, "<dir>"))
        answers = {}
        for line in proc.stdout.decode().splitlines():
            ident = json.loads(line)["id"]
            if ident in named:
                answers[f"{revision} {named[ident]}"] = shown(line)
        # The one case of a result directory is the only file in it.
        for name in os.listdir(kept):
            with open(os.path.join(kept, name), encoding="utf-8") as f:
                answers[f"{revision} {next(iter(named.values()))}: the file"] = f.read()
        return answers

    def all_answers(self):
        answers = {}
        for revision in REVISIONS:
            for where in ("sandbox", "result dir", "unreachable", "no credential"):
                answers.update(self.answers(revision, where))
        return answers

    def test_every_failure_is_answered_as_it_always_was(self):
        with open(ANSWERS, encoding="utf-8") as f:
            kept = json.load(f)
        answers = self.all_answers()
        self.assertEqual(sorted(answers), sorted(kept))
        for name, line in answers.items():
            with self.subTest(name):
                self.assertEqual(line, kept[name])


if __name__ == "__main__":
    unittest.main()
