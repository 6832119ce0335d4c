"""`config delete` removes the stored credential only once the new
configuration is written and synced: a save that cannot happen (full or
read-only disk, lock held too long) leaves both the file and the credential."""

import errno
import json
import mmap
import os
import shutil
import signal
import subprocess
import sys
import unittest

from cli_support import CliTestCase
from credential_support import (CONFIG_LOCK, FakeSecretTool, config_dir, credential_id, hold_config_lock, profile, read_config,
                                write_config)
from failures import LOCAL_FAILURE

STORE_FAILED = ("CREDENTIAL_STORE_ERROR", "删除凭据失败，profile已保留")
GONE_URL = "https://gone.example.com/api"


def seeded_config():
    """Profile "gone" to delete, and enough others that the file spans a few
    pages, so that one free page cannot hold its replacement."""
    profiles = {"gone": profile(GONE_URL, "tg")}
    i = 0
    while len(json.dumps({"active": "gone", "profiles": profiles})) < 3 * mmap.PAGESIZE:
        profiles["keep%03d" % i] = profile("https://keep%03d.example.com/api" % i, "tk")
        i += 1
    return {"active": "gone", "profiles": profiles}


# Runs the fake `secret-tool` after noting, at each `clear`, what the
# configuration directory holds at that moment.
_WITNESS_SCRIPT = r'''#!/usr/bin/python3
import json, os, sys
if sys.argv[1:2] == ["clear"]:
    seen = {}
    for name in sorted(os.listdir(%(dir)r)):
        with open(os.path.join(%(dir)r, name), "rb") as f:
            seen[name] = f.read().decode()
    with open(%(log)r, "a") as log:
        log.write(json.dumps(seen) + "\n")
os.execv(%(fake)r, [%(fake)r] + sys.argv[1:])
'''


class ConfigDeleteTestCase(CliTestCase):
    def setUp(self):
        super().setUp()
        self.fake = FakeSecretTool(self)
        self.env.update(self.fake.env)
        self.dir = config_dir(self.home)
        os.makedirs(self.dir, mode=0o700)
        self.gone_id = credential_id("gone", GONE_URL, "tg")

    def seed(self):
        """The configuration, the stored credential, and no store calls yet."""
        write_config(self.home, seeded_config())
        self.fake.seed(self.gone_id, "vel_1_secret\n")
        if os.path.exists(os.path.join(self.fake.root, "calls.log")):
            os.remove(os.path.join(self.fake.root, "calls.log"))

    def snapshot(self):
        found = {}
        for name in sorted(os.listdir(self.dir)):
            with open(os.path.join(self.dir, name), "rb") as f:
                found[name] = f.read()
        return found

    def delete(self, env=None):
        return self.run_cli("config", "delete", "--name", "gone", env=env)

    def assertNothingChanged(self, result, before, failure=LOCAL_FAILURE, details=None):
        """The run failed as given (a local failure with these details); the
        directory (no temporary file left) and the stored credential are as
        they were."""
        self.assertErrorLine(result, *failure, details=details)
        self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.fake.item(self.gone_id), "vel_1_secret\n")

    def assertDeleted(self, result):
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.json()["data"], {"action": "delete", "profile": "gone"})
        config = read_config(self.home)
        self.assertNotIn("gone", config["profiles"])
        self.assertEqual(config["active"], "default")
        self.assertIsNone(self.fake.item(self.gone_id))

    def mount(self, *args):
        """Runs `mount`; the test is skipped where mounting is not allowed."""
        if os.geteuid() != 0 or shutil.which("mount") is None:
            self.skipTest("mounting a file system for the configuration directory needs root and mount(8)")
        proc = subprocess.run(["mount", *args], capture_output=True, text=True)
        if proc.returncode != 0:
            self.skipTest("cannot mount (mount %s): %s" % (" ".join(args), proc.stderr.strip()))

    def unmount_later(self, path):
        self.addCleanup(subprocess.run, ["umount", path], capture_output=True)


def fill(directory):
    """Writes to a file in `directory` until the file system is full."""
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * mmap.PAGESIZE)
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise


class SaveCannotHappenTest(ConfigDeleteTestCase):
    def test_read_only_directory(self):
        # As root a mode of 0555 stops nothing; a read-only mount does.
        cases = [("lock file not there yet", False), ("lock file there", True)]
        for label, with_lock in cases:
            with self.subTest(label):
                self.seed()
                if with_lock:
                    with open(os.path.join(self.dir, CONFIG_LOCK), "w"):
                        pass
                    os.chmod(os.path.join(self.dir, CONFIG_LOCK), 0o600)
                before = self.snapshot()
                self.mount("--bind", self.dir, self.dir)
                self.unmount_later(self.dir)
                self.mount("-o", "remount,ro,bind", self.dir)
                # The lock is opened for writing even when it is there, and that fails first.
                self.assertNothingChanged(self.delete(), before, details={
                    "cause": "read_only", "path": os.path.join(self.dir, CONFIG_LOCK)})
                self.assertEqual(self.fake.calls(), [])
                # Writable again, the same command goes through.
                self.mount("-o", "remount,rw,bind", self.dir)
                self.assertDeleted(self.delete())
                subprocess.run(["umount", self.dir], check=True)

    def test_full_file_system(self):
        def one_page(directory):
            fill(directory)
            os.truncate(os.path.join(directory, "filler"), os.path.getsize(os.path.join(directory, "filler"))
                        - mmap.PAGESIZE)

        def no_inodes(directory):
            for i in range(10000):
                try:
                    open(os.path.join(directory, "inode-%d" % i), "w").close()
                except OSError as e:
                    if e.errno == errno.ENOSPC:
                        return
                    raise
            self.fail("the inodes never ran out")

        for label, exhaust in (("no space", fill), ("one page free", one_page), ("no inodes", no_inodes)):
            with self.subTest(label):
                self.mount("-t", "tmpfs", "-o", "size=256k,nr_inodes=64,mode=0700", "velmora-test", self.dir)
                self.unmount_later(self.dir)
                self.seed()
                # The lock file is there already, so the save fails at the new
                # file rather than at the lock.
                with open(os.path.join(self.dir, CONFIG_LOCK), "w"):
                    pass
                exhaust(self.dir)
                before = self.snapshot()
                self.assertNothingChanged(self.delete(), before, details={
                    "cause": "no_space", "path": os.path.join(self.dir, "config.json")})
                self.assertEqual(self.fake.calls(), [])
                # With room again, the same command goes through.
                for name in os.listdir(self.dir):
                    if name == "filler" or name.startswith("inode-"):
                        os.remove(os.path.join(self.dir, name))
                self.assertDeleted(self.delete())
                subprocess.run(["umount", self.dir], check=True)

    def test_lock_held_past_its_bound(self):
        self.seed()
        holder = hold_config_lock(self, self.home)
        before = self.snapshot()
        self.assertNothingChanged(self.delete(), before, details={
            "cause": "lock_busy", "path": os.path.join(self.dir, CONFIG_LOCK)})
        self.assertEqual(self.fake.calls(), [])
        holder.send_signal(signal.SIGKILL)
        holder.wait()
        self.assertDeleted(self.delete())


class StoreComesLastTest(ConfigDeleteTestCase):
    def setUp(self):
        super().setUp()
        self.log = self.fake.watched_by(self, _WITNESS_SCRIPT, dir=self.dir)

    def seen_at_clear(self):
        with open(self.log) as f:
            seen = [json.loads(line) for line in f]
        self.assertEqual(len(seen), 1)
        return seen[0]

    def test_credential_is_cleared_with_the_new_file_written_and_the_old_in_place(self):
        cases = [
            ("cleared", {}, None),
            ("store fails to clear", {"FAKE_KEYRING_FAIL": "clear"}, STORE_FAILED),
        ]
        for label, env, failure in cases:
            with self.subTest(label):
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.seed()
                original = read_config(self.home)
                before = self.snapshot()
                result = self.delete(env=env)
                seen = self.seen_at_clear()
                temporary = [name for name in seen if name.startswith(".config-")]
                self.assertEqual(sorted(seen), sorted([CONFIG_LOCK, "config.json"] + temporary))
                self.assertEqual(len(temporary), 1, sorted(seen))
                self.assertEqual(json.loads(seen["config.json"]), original)
                written = json.loads(seen[temporary[0]])
                self.assertEqual(written["active"], "default")
                self.assertEqual(sorted(written["profiles"]), sorted(set(original["profiles"]) - {"gone"}))
                if failure is None:
                    self.assertDeleted(result)
                    self.assertEqual(sorted(os.listdir(self.dir)), [CONFIG_LOCK, "config.json"])
                else:
                    # Nothing renamed, the temporary file gone, the profile kept.
                    self.assertNothingChanged(result, dict(before, **{CONFIG_LOCK: b""}), failure)


if __name__ == "__main__":
    unittest.main()
