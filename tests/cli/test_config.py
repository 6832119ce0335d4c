"""The configuration file (where it is, what is refused, how it is replaced)
and the `config list|use|delete` commands."""

import json
import os
import resource
import signal
import subprocess
import unittest

from cli_support import BIN, CliTestCase, Result
from credential_support import (CONFIG_LOCK, KEY, FakeSecretTool, StubService, config_dir, config_file, credential_id,
                                empty_path_env, mode_of, profile, read_config, write_config)
from failures import LOCAL_FAILURE

USAGE = "config需要list/use/delete"
NAME = "--name必须为已存在profile"

TWO_PROFILES = {
    "active": "b",
    "profiles": {
        "b": profile("https://b.example.com/api", "tb", "SESSION", "42"),
        "a": profile("https://a.example.com", "ta"),
    },
}


class ConfigTestCase(CliTestCase):
    def setUp(self):
        super().setUp()
        self.fake = FakeSecretTool(self)
        self.env.update(self.fake.env)

    def assertLocalError(self, result):
        self.assertFailure(result, *LOCAL_FAILURE)

    def snapshot(self):
        """Names, modes and bytes of everything under the configuration directory."""
        found = {}
        root = config_dir(self.home)
        for name in sorted(os.listdir(root)):
            path = os.path.join(root, name)
            content = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    content = f.read()
            found[name] = (mode_of(path), content)
        return found

    def rows(self, result):
        self.assertEqual(result.code, 0, result.err)
        return result.json()["data"]["rows"]


class ConfigLocationTest(ConfigTestCase):
    def test_no_file_reads_as_defaults_and_creates_nothing(self):
        self.assertEqual(self.rows(self.run_cli("config", "list")), [])
        status = self.run_cli("auth", "status")
        self.assertEqual(status.json()["data"]["profile"], "default")
        self.assertEqual(os.listdir(self.home), [])

    def test_directory_lookup_order(self):
        explicit = os.path.join(self.home, "explicit")
        xdg = os.path.join(self.home, "xdg")
        # Each candidate file names a different active profile, so `auth
        # status` tells which one was read.
        for directory, marker in ((explicit, "explicit"), (os.path.join(xdg, "velmora"), "xdg"),
                                  (config_dir(self.home), "home")):
            os.makedirs(directory, exist_ok=True)
            path = os.path.join(directory, "config.json")
            with open(path, "w") as f:
                json.dump({"active": marker}, f)
            os.chmod(path, 0o600)
        cases = [
            ({"VELMORA_CONFIG_DIR": explicit, "XDG_CONFIG_HOME": xdg}, "explicit"),
            ({"VELMORA_CONFIG_DIR": "./explicit//"}, "explicit"),  # relative to the working directory
            ({"VELMORA_CONFIG_DIR": "xdg/../explicit"}, "explicit"),
            ({"XDG_CONFIG_HOME": xdg}, "xdg"),
            ({"XDG_CONFIG_HOME": xdg + "//", "HOME": None}, "xdg"),
            ({}, "home"),
            ({"HOME": self.home + "/"}, "home"),
        ]
        for env, marker in cases:
            with self.subTest(env=env):
                result = self.run_cli("auth", "status", env=env)
                self.assertEqual(result.code, 0, result.err)
                self.assertEqual(result.json()["data"]["profile"], marker)

    def test_lookup_failures_are_local_errors(self):
        cases = [
            {"HOME": None, "XDG_CONFIG_HOME": None},
            {"HOME": "", "XDG_CONFIG_HOME": ""},
            {"XDG_CONFIG_HOME": "relative/dir"},
        ]
        for env in cases:
            with self.subTest(env=env):
                self.assertLocalError(self.run_cli("config", "list", env=env))
                # Environment credentials do not help: the file comes first.
                self.assertLocalError(self.run_cli(
                    "auth", "whoami", env=dict(env, VELMORA_API_KEY="vel_1_" + "a" * 43)))


class ConfigFileRulesTest(ConfigTestCase):
    def test_refused_files_stay_untouched(self):
        valid = json.dumps(TWO_PROFILES)
        cases = [
            ("group readable", valid, 0o640),
            ("other readable", valid, 0o604),
            ("group executable", valid, 0o610),
            ("other writable", valid, 0o602),
            ("not json", "{active:", 0o600),
            ("empty", "", 0o600),
            ("trailing data", valid + " {}", 0o600),
            ("array", "[]", 0o600),
            ("string", '"default"', 0o600),
            ("active of the wrong type", '{"active": 5}', 0o600),
            ("profiles of the wrong type", '{"profiles": []}', 0o600),
            ("profile of the wrong type", '{"profiles": {"a": "x"}}', 0o600),
            ("member of the wrong type", '{"profiles": {"a": {"baseUrl": 1}}}', 0o600),
        ]
        for label, text, mode in cases:
            with self.subTest(label):
                write_config(self.home, text, mode)
                before = self.snapshot()
                for args in (("config", "list"), ("config", "use", "--name", "a"),
                             ("config", "delete", "--name", "a"), ("auth", "status"), ("auth", "logout"),
                             ("auth", "whoami")):
                    self.assertLocalError(self.run_cli(*args, env={"VELMORA_API_KEY": "vel_1_" + "a" * 43}))
                self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.fake.calls(), [])

    def test_owner_bits_and_special_bits_are_not_examined(self):
        for mode in (0o600, 0o700, 0o400, 0o000, 0o4600, 0o1600):
            with self.subTest(mode=oct(mode)):
                write_config(self.home, TWO_PROFILES, mode)
                self.assertEqual([r["name"] for r in self.rows(self.run_cli("config", "list"))], ["a", "b"])

    def test_irregular_files_are_refused(self):
        os.makedirs(config_dir(self.home), mode=0o700)
        target = os.path.join(self.home, "real.json")
        with open(target, "w") as f:
            json.dump(TWO_PROFILES, f)
        os.chmod(target, 0o600)
        path = config_file(self.home)
        makers = {
            "symbolic link to a valid file": lambda: os.symlink(target, path),
            "directory": lambda: os.mkdir(path, 0o700),
            "named pipe": lambda: os.mkfifo(path, 0o600),
        }
        for label, make in makers.items():
            with self.subTest(label):
                make()
                self.assertLocalError(self.run_cli("config", "list"))
                self.assertLocalError(self.run_cli("config", "use", "--name", "a"))
                self.assertTrue(os.path.lexists(path))
                if os.path.isdir(path) and not os.path.islink(path):
                    os.rmdir(path)
                else:
                    os.unlink(path)
        with open(target) as f:
            self.assertEqual(json.load(f), TWO_PROFILES)

    def test_size_bound_is_one_mebibyte(self):
        text = json.dumps(TWO_PROFILES)
        write_config(self.home, text + " " * (1048576 - len(text)))
        self.assertEqual(len(self.rows(self.run_cli("config", "list"))), 2)
        write_config(self.home, text + " " * (1048577 - len(text)))
        self.assertLocalError(self.run_cli("config", "list"))
        self.assertEqual(os.path.getsize(config_file(self.home)), 1048577)

    def test_lenient_reading(self):
        cases = [
            # Member names match without regard to case; the last one wins.
            ({"ACTIVE": "a", "Profiles": {"a": {"BASEURL": "https://a.example", "Tenant": "t",
                                                 "authtype": "SESSION", "TeamId": "5"}},
              "active": "b", "comment": "ignored"},
             "b", [("a", "https://a.example", "t", "SESSION", "5", False)]),
            ({"profiles": None}, "default", []),
            ({"active": None, "profiles": {"default": {}}}, "default", [("default", "", "", "PAT", "", True)]),
            ({"active": "", "profiles": {"a": None}}, "", [("a", "", "", "PAT", "", False)]),
            (None, "default", []),
        ]
        for value, active, rows in cases:
            with self.subTest(value=value):
                write_config(self.home, json.dumps(value) if value is not None else "null")
                listed = self.rows(self.run_cli("config", "list"))
                self.assertEqual([(r["name"], r["baseUrl"], r["tenant"], r["credentialType"], r["teamId"],
                                   r["active"]) for r in listed], rows)
                status = self.run_cli("auth", "status").json()["data"]
                self.assertEqual(status["profile"], active or "default")

    def test_repeated_members_are_read_in_order(self):
        # A repeated profile is read afresh; repeated "profiles" add up.
        write_config(self.home, '{"active":"a","active":"b",'
                                '"profiles":{"b":{"baseUrl":"https://x","baseurl":"https://y"},'
                                '"c":{"baseUrl":"https://x"},"c":{"tenant":"t"}},'
                                '"profiles":{"d":{}}}')
        rows = self.rows(self.run_cli("config", "list"))
        self.assertEqual([(r["name"], r["baseUrl"], r["tenant"], r["active"]) for r in rows],
                         [("b", "https://y", "", True), ("c", "", "t", False), ("d", "", "", False)])

    def test_saved_form(self):
        write_config(self.home, {"active": "a", "comment": "dropped", "profiles": {
            "a": {"tenant": "ta", "baseUrl": "https://a.example", "authType": "", "teamId": ""},
            "B<&>": {"teamId": "9", "authType": "SESSION", "baseUrl": "https://b.example", "tenant": "tb"},
        }})
        result = self.run_cli("config", "use", "--name", "a")
        self.assertEqual(result.code, 0, result.err)
        with open(config_file(self.home), "rb") as f:
            saved = f.read().decode()
        self.assertEqual(saved, "\n".join([
            '{',
            '  "active": "a",',
            '  "profiles": {',
            '    "B\\u003c\\u0026\\u003e": {',
            '      "baseUrl": "https://b.example",',
            '      "tenant": "tb",',
            '      "authType": "SESSION",',
            '      "teamId": "9"',
            '    },',
            '    "a": {',
            '      "baseUrl": "https://a.example",',
            '      "tenant": "ta"',
            '    }',
            '  }',
            '}']))
        self.assertEqual(mode_of(config_file(self.home)), 0o600)
        self.assertEqual(sorted(os.listdir(config_dir(self.home))), [CONFIG_LOCK, "config.json"])

    def test_first_save_creates_private_directories(self):
        stub = StubService(self)
        nested = os.path.join(self.home, "a", "b", "velmora")
        result = self.run_cli("auth", "login", "--no-store", "--base-url", stub.base_url,
                              env={"VELMORA_CONFIG_DIR": nested, "VELMORA_API_KEY": KEY})
        self.assertEqual(result.code, 0, result.err)
        for directory in (os.path.join(self.home, "a"), os.path.join(self.home, "a", "b"), nested):
            self.assertEqual(mode_of(directory), 0o700, directory)
        self.assertEqual(sorted(os.listdir(nested)), [CONFIG_LOCK, "config.json"])
        self.assertEqual(mode_of(os.path.join(nested, "config.json")), 0o600)
        with open(os.path.join(nested, "config.json"), "rb") as f:
            self.assertTrue(f.read().endswith(b"}"))

    def test_failed_save_into_symlinked_directory_leaves_everything(self):
        real = os.path.join(self.home, "real")
        os.makedirs(real, mode=0o700)
        link = os.path.join(self.home, "link")
        os.symlink(real, link)
        path = os.path.join(real, "config.json")
        with open(path, "w") as f:
            json.dump(TWO_PROFILES, f)
        os.chmod(path, 0o600)
        env = {"VELMORA_CONFIG_DIR": link}
        # Reading through the link works; replacing through it does not.
        self.assertEqual(len(self.rows(self.run_cli("config", "list", env=env))), 2)
        self.assertLocalError(self.run_cli("config", "use", "--name", "a", env=env))
        self.assertLocalError(self.run_cli("config", "delete", "--name", "b", env=env))
        with open(path) as f:
            self.assertEqual(json.load(f), TWO_PROFILES)
        self.assertEqual(os.listdir(real), ["config.json"])

    def test_failed_write_leaves_previous_file_and_no_temporary_file(self):
        write_config(self.home, TWO_PROFILES)
        before = self.snapshot()

        def small_files():
            # Writes beyond 64 bytes fail with EFBIG instead of a signal.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))

        env = dict(self.env)
        proc = subprocess.run([BIN, "config", "use", "--name", "a"], capture_output=True, env=env,
                              cwd=self.home, preexec_fn=small_files, timeout=60)
        self.assertLocalError(Result(proc.returncode, proc.stdout, proc.stderr))
        self.assertEqual(self.snapshot(), dict(before, **{CONFIG_LOCK: (0o600, b"")}))


class ConfigCommandsTest(ConfigTestCase):
    def test_word_errors_come_before_reading_the_file(self):
        write_config(self.home, "not json", 0o644)
        for args in (("config",), ("config", "use", "extra", "--name", "a"), ("config", "list", "x")):
            with self.subTest(args=args):
                self.assertFailure(self.run_cli(*args), "INVALID_ARGUMENT", USAGE)

    def test_name_errors(self):
        write_config(self.home, TWO_PROFILES)
        before = self.snapshot()
        cases = [
            ("use", []),
            ("use", ["--name", "missing"]),
            ("use", ["--name", "a" * 65]),
            ("use", ["--name", "a.b"]),
            ("delete", ["--name", ""]),
            ("delete", ["--name", "c"]),
            ("rename", []),  # the name is tested before the word
        ]
        for word, flags in cases:
            with self.subTest(word=word, flags=flags):
                self.assertFailure(self.run_cli("config", word, *flags), "INVALID_ARGUMENT", NAME)
        self.assertFailure(self.run_cli("config", "rename", "--name", "a"), "INVALID_ARGUMENT", USAGE)
        self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.fake.calls(), [])

    def test_list_rows_in_name_order_never_with_credentials(self):
        write_config(self.home, TWO_PROFILES)
        self.fake.seed(credential_id("a", "https://a.example.com", "ta"), "secret-never-shown\n")
        result = self.run_cli("config", "list", "--name", "ignored")
        self.assertEqual(self.rows(result), [
            {"active": False, "baseUrl": "https://a.example.com", "credentialType": "PAT", "name": "a",
             "teamId": "", "tenant": "ta"},
            {"active": True, "baseUrl": "https://b.example.com/api", "credentialType": "SESSION", "name": "b",
             "teamId": "42", "tenant": "tb"},
        ])
        self.assertNotIn("secret", result.out)
        self.assertEqual(self.fake.calls(), [])

    def test_use_changes_only_the_active_name(self):
        write_config(self.home, TWO_PROFILES)
        result = self.run_cli("config", "use", "--name", "a")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.json()["data"], {"action": "use", "profile": "a"})
        self.assertEqual(read_config(self.home), dict(TWO_PROFILES, active="a"))
        self.assertEqual(self.fake.calls(), [])

    def test_delete_removes_profile_and_its_credential(self):
        write_config(self.home, TWO_PROFILES)
        b_id = credential_id("b", "https://b.example.com/api", "tb", "SESSION")
        a_id = credential_id("a", "https://a.example.com", "ta")
        self.fake.seed(b_id, "x.y.z\n")
        self.fake.seed(a_id, "k\n")
        result = self.run_cli("config", "delete", "--name", "b")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.json()["data"], {"action": "delete", "profile": "b"})
        self.assertEqual(read_config(self.home), {"active": "default", "profiles": {"a": TWO_PROFILES["profiles"]["a"]}})
        self.assertIsNone(self.fake.item(b_id))
        self.assertEqual(self.fake.item(a_id), "k\n")
        self.assertEqual([c["args"] for c in self.fake.calls()], [
            ["lookup", "service", "velmora-cli", "account", b_id],
            ["clear", "service", "velmora-cli", "account", b_id]])
        # With nothing stored no removal is attempted.
        write_config(self.home, TWO_PROFILES)
        self.assertEqual(self.run_cli("config", "delete", "--name", "b").code, 0)
        self.assertEqual(self.fake.actions(), ["lookup", "clear", "lookup"])
        # Deleting a profile that is not active keeps the active name.
        write_config(self.home, TWO_PROFILES)
        self.assertEqual(self.run_cli("config", "delete", "--name", "a").code, 0)
        self.assertEqual(read_config(self.home)["active"], "b")
        self.assertIsNone(self.fake.item(a_id))

    def test_delete_keeps_profile_when_found_credential_cannot_be_cleared(self):
        write_config(self.home, TWO_PROFILES)
        a_id = credential_id("a", "https://a.example.com", "ta")
        self.fake.seed(a_id, "k\n")
        before = self.snapshot()
        result = self.run_cli("config", "delete", "--name", "a", env={"FAKE_KEYRING_FAIL": "clear"})
        self.assertFailure(result, "CREDENTIAL_STORE_ERROR", "删除凭据失败，profile已保留")
        # The clear runs under the lock, whose empty file stays.
        self.assertEqual(self.snapshot(), dict(before, **{CONFIG_LOCK: (0o600, b"")}))

    def test_delete_with_store_unreachable_removes_the_profile(self):
        write_config(self.home, TWO_PROFILES)
        for env in (empty_path_env(self), {"FAKE_KEYRING_FAIL": "lookup,clear"}):
            with self.subTest(env=env):
                write_config(self.home, TWO_PROFILES)
                result = self.run_cli("config", "delete", "--name", "b", env=env)
                self.assertEqual(result.code, 0, result.err)
                self.assertEqual(sorted(read_config(self.home)["profiles"]), ["a"])


if __name__ == "__main__":
    unittest.main()
