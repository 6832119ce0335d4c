"""Concurrent writers of the configuration: every successful change survives,
and a writer killed while holding the lock blocks nobody."""

import os
import signal
import subprocess
import time
import unittest

from cli_support import BIN, CliTestCase
from credential_support import (CONFIG_LOCK, KEY, FakeSecretTool, StubService, config_dir, credential_id, hold_config_lock,
                                profile, read_config, write_config)
from failures import LOCAL_FAILURE

WRITERS_PER_KIND = 10


class ConcurrentSavesTest(CliTestCase):
    def setUp(self):
        super().setUp()
        self.fake = FakeSecretTool(self)
        self.env.update(self.fake.env)
        self.stub = StubService(self)

    def seed(self):
        """Profiles u* to make active and d* (with stored credentials) to delete."""
        profiles = {}
        for i in range(WRITERS_PER_KIND):
            profiles[f"u{i}"] = profile(self.stub.base_url)
            profiles[f"d{i}"] = profile(self.stub.base_url)
            self.fake.seed(credential_id(f"d{i}", self.stub.base_url, "velmora"), KEY + "\n")
        write_config(self.home, {"active": "u0", "profiles": profiles})

    def start(self, *args, env=None):
        proc = subprocess.Popen([BIN, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(self.env, **(env or {})), cwd=self.home)
        # A failed test leaves no writer running behind it.
        self.addCleanup(proc.communicate)
        self.addCleanup(proc.kill)
        return proc

    def test_thirty_concurrent_writers_keep_every_change(self):
        self.seed()
        procs = []
        for i in range(WRITERS_PER_KIND):
            procs.append(self.start("auth", "login", "--profile", f"n{i}", "--base-url", self.stub.base_url,
                                    env={"VELMORA_API_KEY": KEY}))
            procs.append(self.start("config", "use", "--name", f"u{i}"))
            procs.append(self.start("config", "delete", "--name", f"d{i}"))
        for proc in procs:
            out, err = proc.communicate(timeout=120)
            self.assertEqual(proc.returncode, 0, (proc.args, err))
        final = read_config(self.home)
        names = set(final["profiles"])
        stored = {name[len("item-"):] for name in os.listdir(self.fake.root) if name.startswith("item-")}
        logins = {f"n{i}" for i in range(WRITERS_PER_KIND)}
        lost = sorted(logins - names)
        undone = sorted(f"d{i}" for i in range(WRITERS_PER_KIND) if f"d{i}" in names)
        orphaned = sorted(name for name in logins - names
                          if credential_id(name, self.stub.base_url, "velmora") in stored)
        # Lost logins, undone deletes, and credentials left without their profile.
        self.assertEqual((lost, undone, orphaned), ([], [], []))
        self.assertEqual(names, logins | {f"u{i}" for i in range(WRITERS_PER_KIND)})
        self.assertIn(final["active"], names | {"default"})
        self.assertEqual(stored, {credential_id(name, self.stub.base_url, "velmora") for name in logins})


    def test_a_slow_store_holds_up_no_other_writer(self):
        # Every store call of the slow writers takes 12 s, most of the lock's
        # old 10-second wait; the others never call the store.
        self.seed()
        slow = {"FAKE_KEYRING_DELAY": "12"}
        slow_writers = [self.start("config", "delete", "--name", "d0", env=slow),
                        self.start("auth", "login", "--profile", "n0", "--base-url", self.stub.base_url,
                                   env=dict(slow, VELMORA_API_KEY=KEY))]
        # Once a slow writer's clear or store has begun, it holds the lock.
        deadline = time.monotonic() + 60
        while not set(self.fake.actions()) & {"clear", "store"}:
            self.assertLess(time.monotonic(), deadline, "no slow writer reached the store")
            time.sleep(0.05)
        others = [self.start("config", "use", "--name", "u1"),
                  self.start("auth", "login", "--no-store", "--profile", "m0", "--base-url", self.stub.base_url,
                             env={"VELMORA_API_KEY": KEY})]
        for proc in slow_writers + others:
            out, err = proc.communicate(timeout=120)
            self.assertEqual(proc.returncode, 0, (proc.args, err))
        final = read_config(self.home)
        self.assertEqual(set(final["profiles"]),
                         {f"u{i}" for i in range(WRITERS_PER_KIND)} | {f"d{i}" for i in range(1, WRITERS_PER_KIND)}
                         | {"n0", "m0"})
        self.assertIsNone(self.fake.item(credential_id("d0", self.stub.base_url, "velmora")))
        self.assertEqual(self.fake.item(credential_id("n0", self.stub.base_url, "velmora")), KEY + "\n")

    def hold_lock(self):
        return hold_config_lock(self, self.home)

    def test_killed_lock_holder_blocks_nobody(self):
        self.seed()
        holder = self.hold_lock()
        holder.send_signal(signal.SIGKILL)
        holder.wait()
        started = time.monotonic()
        result = self.run_cli("config", "use", "--name", "u3")
        self.assertEqual(result.code, 0, result.err)
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(read_config(self.home)["active"], "u3")

    def test_lock_held_too_long_fails_the_save_and_keeps_the_file(self):
        self.seed()
        before = read_config(self.home)
        self.hold_lock()
        result = self.run_cli("config", "use", "--name", "u3")
        self.assertFailure(result, *LOCAL_FAILURE)
        self.assertEqual(read_config(self.home), before)


if __name__ == "__main__":
    unittest.main()
