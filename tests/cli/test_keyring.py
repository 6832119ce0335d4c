"""The credential store through `secret-tool`: a real private Secret Service
for store, lookup, replace, clear and not-found, and a fake `secret-tool` for
what a healthy one never does."""

import os
import signal
import subprocess
import time
import unittest

from cli_support import BIN, CliTestCase, Result
from credential_support import (KEY, LOGOUT_FAILED, MALFORMED, NOTHING_STORED, OTHER_KEY, TOKEN, UNAVAILABLE,
                                FakeSecretTool, RealSecretService, StubService,
                                credential_id, empty_path_env, profile, read_config,
                                secret_service_available, write_config)



class StoreTestCase(CliTestCase):
    def setUp(self):
        super().setUp()
        self.stub = StubService(self)
        self.id = credential_id("work", self.stub.base_url, "velmora")

    def login(self, secret, *flags, env=None):
        return self.run_cli("auth", "login", "--key-stdin", "--profile", "work", "--base-url", self.stub.base_url,
                            *flags, input=secret, env=env)

    def sent_credential(self, env=None):
        """The credential that `auth whoami` for profile "work" sends, or its failure."""
        before = len(self.stub.requests)
        result = self.run_cli("auth", "whoami", "--profile", "work", env=env)
        if result.code != 0:
            return result
        self.assertEqual(len(self.stub.requests), before + 1)
        return self.stub.requests[-1]["headers"]["authorization"][len("Bearer "):]

    def source(self, env=None):
        result = self.run_cli("auth", "status", "--profile", "work", env=env)
        self.assertEqual(result.code, 0, result.err)
        return result.json()["data"]["credentialSource"]


@unittest.skipUnless(secret_service_available(), "dbus-daemon, gnome-keyring-daemon or secret-tool missing")
class RealSecretServiceTest(StoreTestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = RealSecretService()

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def setUp(self):
        super().setUp()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.service.env["DBUS_SESSION_BUS_ADDRESS"]
        self.addCleanup(self.service.tool, "clear", "service", "velmora-cli", "account", self.id)

    def test_store_lookup_replace_and_clear(self):
        result = self.login("  " + KEY + "\n")
        self.assertEqual(result.code, 0, result.err)
        self.assertTrue(result.json()["data"]["persisted"])
        # Stored with the one newline the program adds; read back exactly.
        self.assertEqual(self.service.lookup(self.id), KEY + "\n")
        self.assertEqual(self.sent_credential(), KEY)
        self.assertEqual(self.source(), "os-credential-store")
        with open(os.path.join(self.home, ".config", "velmora", "config.json")) as f:
            self.assertNotIn(KEY, f.read())

        self.assertEqual(self.login(OTHER_KEY).code, 0)
        self.assertEqual(self.service.lookup(self.id), OTHER_KEY + "\n")
        self.assertEqual(self.sent_credential(), OTHER_KEY)

        result = self.run_cli("auth", "logout", "--profile", "work")
        self.assertEqual(result.code, 0, result.err)
        self.assertIsNone(self.service.lookup(self.id))
        self.assertEqual(self.source(), "none")
        self.assertFailure(self.sent_credential(), *NOTHING_STORED)
        # Nothing left to remove is no failure.
        self.assertEqual(self.run_cli("auth", "logout", "--profile", "work").code, 0)

    def test_trailing_newline_rule(self):
        write_config(self.home, {"active": "work", "profiles": {"work": profile(self.stub.base_url)}})
        cases = [(KEY, KEY), (KEY + "\n", KEY), (KEY + "\r\n", None), (KEY + "\n\n", None)]
        for stored, sent in cases:
            with self.subTest(stored=stored):
                self.service.store(self.id, stored)
                got = self.sent_credential()
                if sent is None:
                    self.assertFailure(got, *MALFORMED)
                else:
                    self.assertEqual(got, sent)

    def test_session_token_round_trip(self):
        session_id = credential_id("work", self.stub.base_url, "velmora", "SESSION")
        self.addCleanup(self.service.tool, "clear", "service", "velmora-cli", "account", session_id)
        result = self.run_cli("auth", "login", "--token-stdin", "--profile", "work", "--base-url",
                              self.stub.base_url, "--team", "12", input=TOKEN)
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(self.service.lookup(session_id), TOKEN + "\n")
        self.assertEqual(self.sent_credential(), TOKEN)
        self.assertEqual(self.stub.last()["headers"]["x-velmora-team-id"], "12")

    def test_config_delete_clears_and_not_found_reads_as_nothing(self):
        self.assertFailure(self.sent_credential(env={"VELMORA_API_URL": self.stub.base_url}), *NOTHING_STORED)
        self.assertEqual(self.login(KEY).code, 0)
        result = self.run_cli("config", "delete", "--name", "work")
        self.assertEqual(result.code, 0, result.err)
        self.assertIsNone(self.service.lookup(self.id))
        self.assertEqual(read_config(self.home)["profiles"], {})


class FakeSecretToolTest(StoreTestCase):
    def setUp(self):
        super().setUp()
        self.fake = FakeSecretTool(self)
        self.env.update(self.fake.env)

    def stored_profile(self):
        write_config(self.home, {"active": "work", "profiles": {"work": profile(self.stub.base_url)}})

    def test_credential_travels_only_on_standard_input(self):
        result = self.login(KEY + "\n")
        self.assertEqual(result.code, 0, result.err)
        store = [c for c in self.fake.calls() if c["args"][0] == "store"]
        self.assertEqual(store, [{"args": ["store", "--label=Velmora CLI", "service", "velmora-cli", "account",
                                           self.id], "stdin": KEY + "\n", "pid": store[0]["pid"]}])
        for call in self.fake.calls():
            self.assertFalse(any(KEY in arg for arg in call["args"]), call)
            if call["args"][0] != "store":
                self.assertEqual(call["stdin"], "")
        self.assertNotIn(KEY, result.out + result.err)

    def test_absent_or_failing_program(self):
        for label, env in (("absent", empty_path_env(self)),
                           ("failing", {"FAKE_KEYRING_FAIL": "store,lookup,clear"})):
            with self.subTest(label):
                if os.path.exists(os.path.join(self.home, ".config")):
                    os.remove(os.path.join(self.home, ".config", "velmora", "config.json"))
                result = self.login(KEY, env=env)
                self.assertFailure(result, *UNAVAILABLE)
                self.assertEqual(result.error()["meta"]["operation"], "keys.current")
                self.assertFalse(os.path.exists(os.path.join(self.home, ".config", "velmora", "config.json")))

                self.stored_profile()
                self.fake.seed(self.id, KEY + "\n")
                self.assertEqual(self.source(env=env), "none")
                self.assertFailure(self.sent_credential(env=env), *NOTHING_STORED)
                result = self.run_cli("auth", "logout", "--profile", "work", env=env)
                self.assertEqual(result.code, 0, result.err)
                self.assertEqual(self.fake.item(self.id), KEY + "\n")
        # Removing never runs "clear" when the lookup fails.
        self.assertNotIn("clear", self.fake.actions())

    def test_found_but_not_cleared(self):
        self.stored_profile()
        self.fake.seed(self.id, KEY + "\n")
        result = self.run_cli("auth", "logout", "--profile", "work", env={"FAKE_KEYRING_FAIL": "clear"})
        self.assertFailure(result, *LOGOUT_FAILED)
        self.assertEqual(self.fake.item(self.id), KEY + "\n")

    def test_lookup_output_newlines(self):
        self.stored_profile()
        self.fake.seed(self.id, KEY + "\n")
        self.assertFailure(self.sent_credential(env={"FAKE_KEYRING_LOOKUP": "extra-newline"}), *MALFORMED)
        self.assertFailure(self.sent_credential(env={"FAKE_KEYRING_LOOKUP": "newline-only"}), *NOTHING_STORED)
        self.assertEqual(self.source(env={"FAKE_KEYRING_LOOKUP": "newline-only"}), "none")
        self.assertEqual(self.sent_credential(), KEY)

    def test_hanging_child_is_killed_at_the_deadline_and_ignores_interrupts(self):
        self.stored_profile()
        self.fake.seed(self.id, KEY + "\n")
        env = dict(self.env, FAKE_KEYRING_LOOKUP="hang")
        proc = subprocess.Popen([BIN, "auth", "whoami", "--profile", "work"], env=env, cwd=self.home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            while not self.fake.calls():
                time.sleep(0.05)
            time.sleep(0.5)
            # What a Ctrl-C at the terminal does: the whole foreground group.
            os.killpg(proc.pid, signal.SIGINT)
            # The fake never ends by itself; only the 15-second deadline ends it.
            out, err = proc.communicate(timeout=45)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertFailure(Result(proc.returncode, out, err), *NOTHING_STORED)
        self.assertFalse(os.path.exists(os.path.join(self.fake.root, "interrupted")))
        child = self.fake.calls()[0]["pid"]
        self.assertFalse(os.path.exists("/proc/%d" % child), "the child was not reaped")


if __name__ == "__main__":
    unittest.main()
