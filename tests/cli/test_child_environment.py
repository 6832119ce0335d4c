"""The programs' children (the credential store's `secret-tool`) start without
the environment's credentials, which any process of the same user could read
from /proc; everything else in the environment reaches them."""

import json
import os
import subprocess
import unittest

from cli_support import MCP_BIN, MODERN_META, CliTestCase
from credential_support import KEY, TOKEN, FakeSecretTool, StubService, credential_id, profile, write_config

WITHHELD = ("VELMORA_API_KEY", "VELMORA_ACCESS_TOKEN")

# Notes its own environment as the kernel holds it, then runs the fake store.
_RECORDING_SCRIPT = r'''#!/usr/bin/python3
import json, os, sys
with open("/proc/self/environ", "rb") as f:
    entries = [e.decode() for e in f.read().split(b"\0") if e]
with open(%(log)r, "a") as log:
    log.write(json.dumps({"action": sys.argv[1], "env": dict(e.split("=", 1) for e in entries)}) + "\n")
os.execv(%(fake)r, [%(fake)r] + sys.argv[1:])
'''


class ChildEnvironmentTest(CliTestCase):
    def setUp(self):
        super().setUp()
        self.fake = FakeSecretTool(self)
        self.env.update(self.fake.env)
        self.log = self.fake.watched_by(self, _RECORDING_SCRIPT)
        # Never reached; it only has to be passed on.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/velmora-test-bus"
        self.stub = StubService(self)

    def children(self):
        try:
            with open(self.log) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def run_mcp_whoami(self, env):
        call = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                "params": {"name": "auth_whoami", "arguments": {}, "_meta": MODERN_META}}
        proc = subprocess.run([MCP_BIN, "--profile", "work"], input=json.dumps(call).encode() + b"\n",
                              capture_output=True, env=env, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        answer = json.loads(proc.stdout.splitlines()[0])
        self.assertNotIn("error", answer, answer)

    def test_store_children_never_see_the_credentials(self):
        work = profile(self.stub.base_url)
        stored_id = credential_id("work", self.stub.base_url, "velmora")
        login = ("auth", "login", "--profile", "work", "--base-url", self.stub.base_url)
        cases = [
            ("login with a key", login, {"VELMORA_API_KEY": KEY}, "store"),
            ("login with a token", login, {"VELMORA_ACCESS_TOKEN": TOKEN}, "store"),
            ("config delete", ("config", "delete", "--name", "work"), {"VELMORA_API_KEY": KEY}, "clear"),
            # Empty values count as unset, so the store is asked; the names
            # still stay behind.
            ("velmora-mcp", None, {"VELMORA_API_KEY": "", "VELMORA_ACCESS_TOKEN": ""}, "lookup"),
        ]
        for label, args, credentials, action in cases:
            with self.subTest(label):
                write_config(self.home, {"active": "work", "profiles": {"work": work}})
                self.fake.seed(stored_id, KEY + "\n")
                if os.path.exists(self.log):
                    os.remove(self.log)
                given = dict(self.env, **credentials)
                if args is None:
                    self.run_mcp_whoami(given)
                else:
                    result = self.run_cli(*args, env=credentials)
                    self.assertEqual(result.code, 0, result.err)
                children = self.children()
                self.assertIn(action, [child["action"] for child in children])
                expected = {k: v for k, v in given.items() if k not in WITHHELD}
                for child in children:
                    self.assertEqual([name for name in WITHHELD if name in child["env"]], [])
                    for name in ("PATH", "HOME", "DBUS_SESSION_BUS_ADDRESS", "FAKE_KEYRING_DIR"):
                        self.assertEqual(child["env"].get(name), given[name], name)
                    self.assertEqual(child["env"], expected)


if __name__ == "__main__":
    unittest.main()
