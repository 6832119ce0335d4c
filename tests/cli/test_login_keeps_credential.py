"""`auth login` of a stored profile keeps the credential it would replace, or
puts it back: whatever the store or the disk does, a login that fails leaves
the credential and the configuration as they were."""

import json
import os
import subprocess
import unittest

from cli_support import CliTestCase
from credential_support import (KEY, OTHER_KEY, UNAVAILABLE, FakeSecretTool, StubService, config_dir, config_file,
                                credential_id, empty_path_env, fill, mount, profile, unmount_later, write_config)
from failures import LOCAL_FAILURE

# Runs the fake `secret-tool` after putting a directory in the place of
# config.json at the first `store`, so that the rename that follows it fails.
_RENAME_BREAKER = r'''#!/usr/bin/python3
import os, sys
if sys.argv[1:2] == ["store"] and not os.path.exists(%(log)r):
    open(%(log)r, "w").close()
    os.rename(%(config)r, %(config)r + ".aside")
    os.mkdir(%(config)r)
os.execv(%(fake)r, [%(fake)r] + sys.argv[1:])
'''


class LoginKeepsCredentialTest(CliTestCase):
    def setUp(self):
        super().setUp()
        self.fake = FakeSecretTool(self)
        self.env.update(self.fake.env)
        self.stub = StubService(self)
        self.dir = config_dir(self.home)
        self.id = credential_id("work", self.stub.base_url, "velmora")

    def seed(self, earlier=OTHER_KEY):
        """Profile "work" saved and active, `earlier` stored for it (or
        nothing), and no store calls yet."""
        os.makedirs(self.dir, mode=0o700, exist_ok=True)
        write_config(self.home, {"active": "work", "profiles": {"work": profile(self.stub.base_url, "velmora", "PAT")}})
        for name in os.listdir(self.fake.root):
            if name.startswith("item-") or name == "calls.log":
                os.remove(os.path.join(self.fake.root, name))
        if earlier is not None:
            self.fake.seed(self.id, earlier + "\n")

    def login(self, env=None):
        return self.run_cli("auth", "login", "--key-stdin", "--profile", "work", input=KEY, env=env)

    def config_bytes(self):
        with open(config_file(self.home), "rb") as f:
            return f.read()

    def assertKept(self, result, failure, before, earlier=OTHER_KEY, details=None):
        """The login failed as given after validating, and the credential, the
        file and the directory are as they were."""
        envelope = self.assertFailure(result, *failure)
        self.assertEqual(envelope["meta"]["operation"], "keys.current")
        self.assertEqual(envelope["error"].get("details"), details)
        self.assertEqual(self.fake.item(self.id), earlier and earlier + "\n")
        self.assertEqual(self.config_bytes(), before)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".config-")], [])

    def test_a_store_that_cannot_say_what_it_holds_refuses_the_login(self):
        cases = [
            ("lookup says why it failed", self.fake.plan(lookup=["error"]), "failed"),
            ("secret-tool missing", empty_path_env(self), "not_run"),
            # Waits out the store's 15-second deadline.
            ("lookup hangs", self.fake.plan(lookup=["hang"]), "timeout"),
        ]
        for label, env, cause in cases:
            with self.subTest(label):
                self.seed()
                before = self.config_bytes()
                self.assertKept(self.login(env=env), UNAVAILABLE, before, details={"cause": cause})
                self.assertNotIn("store", self.fake.actions())

    def test_nothing_stored_is_no_refusal(self):
        # A lookup that ends quietly with status 1 found nothing, as
        # `secret-tool` says it; the login goes on and stores the key.
        self.seed(earlier=None)
        result = self.login()
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(self.fake.item(self.id), KEY + "\n")
        self.assertEqual(self.fake.actions(), ["lookup", "store"])

    def test_a_save_that_cannot_happen_stores_nothing(self):
        def read_only():
            mount(self, "--bind", self.dir, self.dir)
            unmount_later(self, self.dir)
            mount(self, "-o", "remount,ro,bind", self.dir)

        def full():
            # The file and the lock are copied in first, so the save fails at the new file.
            held = {}
            for name in os.listdir(self.dir):
                with open(os.path.join(self.dir, name), "rb") as f:
                    held[name] = f.read()
            mount(self, "-t", "tmpfs", "-o", "size=64k,mode=0700", "velmora-test", self.dir)
            unmount_later(self, self.dir)
            for name, data in held.items():
                with open(os.path.join(self.dir, name), "wb") as f:
                    f.write(data)
                os.chmod(os.path.join(self.dir, name), 0o600)
            fill(self.dir)

        cases = [
            ("read-only directory", read_only, {"cause": "read_only", "path": os.path.join(self.dir, ".config.lock")}),
            ("full file system", full, {"cause": "no_space", "path": config_file(self.home)}),
        ]
        for label, fault, details in cases:
            with self.subTest(label):
                self.seed()
                open(os.path.join(self.dir, ".config.lock"), "w").close()
                fault()
                before = self.config_bytes()
                self.assertKept(self.login(), LOCAL_FAILURE, before, details=details)
                self.assertEqual(self.fake.actions(), ["lookup"])
                subprocess.run(["umount", self.dir], check=True)

    def failed_rename_login(self, env=None):
        """A login whose rename fails after the store took the new key; the
        configuration is put back in place afterwards."""
        path = self.env["PATH"]
        marker = self.fake.watched_by(self, _RENAME_BREAKER, config=config_file(self.home))
        result = self.login(env=env)
        self.env["PATH"] = path
        self.assertTrue(os.path.exists(marker))
        os.rmdir(config_file(self.home))
        os.rename(config_file(self.home) + ".aside", config_file(self.home))
        return result

    def test_a_failed_rename_puts_back_what_was_stored(self):
        cases = [
            ("earlier credential comes back", OTHER_KEY, "previous"),
            ("nothing earlier, the new one goes", None, "none"),
        ]
        for label, earlier, left in cases:
            with self.subTest(label):
                self.seed(earlier)
                before = self.config_bytes()
                result = self.failed_rename_login()
                envelope = self.assertFailure(result, *LOCAL_FAILURE)
                self.assertEqual(envelope["error"]["details"]["cause"], "other")
                self.assertEqual(envelope["error"]["details"]["storedCredential"], left)
                self.assertKept(result, LOCAL_FAILURE, before, earlier, details=envelope["error"]["details"])
                self.assertEqual(self.fake.actions(), ["lookup", "store", "store" if earlier else "clear"])

    def test_a_store_that_will_not_take_the_earlier_credential_back_says_what_it_holds(self):
        # (earlier, plan, what the refusal says is stored, the item after, store actions)
        cases = [
            ("put back fails, the new one goes", OTHER_KEY, {"store": ["ok", "error"]}, "none", None,
             ["lookup", "store", "store", "clear"]),
            ("put back and clear fail, the new one stays", OTHER_KEY, {"store": ["ok", "error"], "clear": ["error"]},
             "new", KEY, ["lookup", "store", "store", "clear"]),
            ("nothing earlier, clear fails", None, {"clear": ["error"]}, "new", KEY, ["lookup", "store", "clear"]),
        ]
        for label, earlier, plan, left, item, actions in cases:
            with self.subTest(label):
                self.seed(earlier)
                before = self.config_bytes()
                result = self.failed_rename_login(env=self.fake.plan(**plan))
                envelope = self.assertFailure(result, *LOCAL_FAILURE)
                self.assertEqual(envelope["error"]["details"]["cause"], "other")
                self.assertEqual(envelope["error"]["details"]["storedCredential"], left)
                self.assertEqual(self.fake.item(self.id), item and item + "\n")
                self.assertEqual(self.config_bytes(), before)
                self.assertEqual(self.fake.actions(), actions)

    def test_a_store_that_fails_under_the_lock_changes_nothing(self):
        self.seed()
        before = self.config_bytes()
        result = self.login(env=self.fake.plan(store=["error"]))
        self.assertKept(result, UNAVAILABLE, before)
        self.assertEqual(self.fake.actions(), ["lookup", "store"])
        # The same login goes through once the store works.
        result = self.login()
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(self.fake.item(self.id), KEY + "\n")
        self.assertEqual(json.loads(self.config_bytes())["active"], "work")


if __name__ == "__main__":
    unittest.main()
