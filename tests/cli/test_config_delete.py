"""`config delete` removes the stored credential only once the new
configuration is written and synced: a save that cannot happen (full or
read-only disk, lock held too long) leaves both the file and the credential."""

import errno
import json
import mmap
import os
import signal
import subprocess
import sys
import time
import unittest

from cli_support import BIN, CliTestCase
from credential_support import (CONFIG_LOCK, FakeSecretTool, config_dir, credential_id, fill, hold_config_lock, mount,
                                profile, read_config, unmount_later, write_config)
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
                mount(self, "--bind", self.dir, self.dir)
                unmount_later(self, self.dir)
                mount(self, "-o", "remount,ro,bind", self.dir)
                # The lock is opened for writing even when it is there, and that
                # fails first; only the lookup, which runs before the lock, has
                # asked the store anything.
                self.assertNothingChanged(self.delete(), before, details={
                    "cause": "read_only", "path": os.path.join(self.dir, CONFIG_LOCK)})
                self.assertNotIn("clear", self.fake.actions())
                # Writable again, the same command goes through.
                mount(self, "-o", "remount,rw,bind", self.dir)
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
                mount(self, "-t", "tmpfs", "-o", "size=256k,nr_inodes=64,mode=0700", "velmora-test", self.dir)
                unmount_later(self, self.dir)
                self.seed()
                # The lock file is there already, so the save fails at the new
                # file rather than at the lock.
                with open(os.path.join(self.dir, CONFIG_LOCK), "w"):
                    pass
                exhaust(self.dir)
                before = self.snapshot()
                self.assertNothingChanged(self.delete(), before, details={
                    "cause": "no_space", "path": os.path.join(self.dir, "config.json")})
                self.assertNotIn("clear", self.fake.actions())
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
        self.assertNotIn("clear", self.fake.actions())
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


class KilledWriterTest(ConfigDeleteTestCase):
    """A writer killed while it waits on the store leaves its temporary file;
    the next writer, holding the lock, removes it and nothing else."""

    def temporary_files(self):
        return sorted(name for name in os.listdir(self.dir) if name.startswith(".config-"))

    def kill_while_clearing(self):
        """Starts a delete whose clear never ends, kills it once the clear has
        begun, and returns the temporary files seen meanwhile."""
        calls = len(self.fake.calls())
        proc = subprocess.Popen([BIN, "config", "delete", "--name", "gone"], cwd=self.home,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(self.env, **self.fake.plan(clear=["hang", "hang"])))
        deadline = time.monotonic() + 30
        while "clear" not in [c["args"][0] for c in self.fake.calls()[calls:]]:
            self.assertLess(time.monotonic(), deadline, "the clear never began")
            time.sleep(0.05)
        seen = self.temporary_files()
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        # The hanging store runs on in its own process group; it is the test's to end.
        os.kill(self.fake.calls()[-1]["pid"], signal.SIGKILL)
        return seen

    def test_next_writer_removes_what_killed_writers_left(self):
        self.seed()
        outside = os.path.join(self.home, "outside")
        with open(outside, "w") as f:
            f.write("not ours")
        # Names of the temporary files' form that are not plain files stay.
        link = os.path.join(self.dir, ".config-" + "0" * 16)
        os.symlink(outside, link)
        os.mkdir(os.path.join(self.dir, ".config-" + "1" * 16))
        planted = self.temporary_files()
        first = self.kill_while_clearing()
        self.assertEqual(len(set(first) - set(planted)), 1, first)
        # The second writer removed the first one's file before writing its own.
        second = self.kill_while_clearing()
        self.assertEqual(len(set(second) - set(planted)), 1, second)
        self.assertNotEqual(set(first) - set(planted), set(second) - set(planted))
        self.assertEqual(self.fake.item(self.gone_id), "vel_1_secret\n")
        self.assertIn("gone", read_config(self.home)["profiles"])

        result = self.run_cli("config", "use", "--name", "keep000")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(self.temporary_files(), planted)
        self.assertTrue(os.path.islink(link))
        with open(outside) as f:
            self.assertEqual(f.read(), "not ours")


if __name__ == "__main__":
    unittest.main()
