"""Black-box tests of the skill commands: the compiled-in bundle, installing,
updating, removing and checking Skills in temporary destinations."""

import hashlib
import json
import os
import resource
import shutil
import signal
import stat
import subprocess
import unittest

from cli_support import BIN, SOURCE, CliTestCase, Result
from failures import LOCAL_FAILURE, OUTPUT_FAILURE

MANIFEST_ORDER = ["velmora-access", "velmora-discover", "velmora-data", "velmora-schema",
                  "velmora-analysis", "velmora-notebook", "velmora-report"]
SORTED = sorted(MANIFEST_ORDER)
MARKER = ".velmora-install.json"
LOCK = ".velmora-skills.lock"
MIB = 1024 * 1024


def sha(data):
    return hashlib.sha256(data).hexdigest()


def snapshot(root):
    """Everything below root, links not followed: path -> kind and content."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                found[path] = ("link", os.readlink(path))
            elif stat.S_ISDIR(mode):
                found[path] = ("dir", None)
            elif stat.S_ISREG(mode):
                with open(path, "rb") as f:
                    found[path] = ("file", f.read())
            else:
                found[path] = ("special", None)
    return found


def marker_text(version, digest):
    return ('{\n  "package": "velmora-skills",\n  "version": "%s",\n  "files": {\n'
            '    "SKILL.md": "%s"\n  }\n}' % (version, digest))


class SkillTestCase(CliTestCase):
    def setUp(self):
        super().setUp()
        self.dest = os.path.join(os.path.realpath(self.home), "skills")

    def skill(self, action, name=None, dest=None, *more):
        args = ["skill", action]
        if name is not None:
            args += ["--name", name]
        args += ["--destination", dest or self.dest]
        return self.run_cli(*args, *more)

    def installed(self, *names):
        for name in names:
            result = self.skill("install", name)
            self.assertEqual(result.code, 0, result.err)

    def folder(self, name="velmora-data"):
        return os.path.join(self.dest, name)

    def bundle_text(self, name):
        result = self.run_cli("skill", "show", "--name", name)
        self.assertEqual(result.code, 0, result.err)
        return result.stdout

    def states(self, *args):
        result = self.run_cli("skill", "doctor", "--destination", self.dest, *args)
        return result.code, {row["name"]: row["state"] for row in result.json()["data"]["rows"]}

    def assertNoLeftovers(self, dest=None):
        """No lock, staging or backup folder remains in the destination."""
        dest = dest or self.dest
        if os.path.isdir(dest):
            self.assertEqual([n for n in os.listdir(dest) if n.startswith(".velmora-")], [])


class BundleTest(SkillTestCase):
    def test_list_prints_the_manifest_record_in_manifest_order(self):
        result = self.run_cli("skill", "list")
        self.assertEqual(result.code, 0, result.err)
        data = json.loads(result.out, object_pairs_hook=lambda pairs: pairs)[1][1]
        self.assertEqual([k for k, _ in data], ["package", "version", "minCliVersion", "skills"])
        manifest = result.json()["data"]
        self.assertEqual(manifest["package"], "velmora-skills")
        self.assertEqual(manifest["minCliVersion"], "0.1.0")
        self.assertEqual([s["name"] for s in manifest["skills"]], MANIFEST_ORDER)
        entry_keys = [[k for k, _ in s] for s in dict(data)["skills"]]
        self.assertEqual(entry_keys, [["name", "version", "requiredOperations", "files"]] * 7)
        self.assertEqual(manifest["skills"][2]["requiredOperations"],
                         ["records.query", "records.create", "fields.page"])
        for skill in manifest["skills"]:
            name = skill["name"]
            with open(os.path.join(SOURCE, "data", "skills", name, "SKILL.md"), "rb") as f:
                source = f.read()
            self.assertEqual(skill["files"], {name + "/SKILL.md": sha(source)})
            self.assertEqual(self.bundle_text(name), source)

    def test_skill_documents_share_one_body_and_name_themselves_twice(self):
        description = ("description: Legacy Velmora compatibility entry. Prefer the single English "
                       "Velmora Skill with its included CLI.")
        bodies = set()
        for name in MANIFEST_ORDER:
            text = self.bundle_text(name).decode("utf-8")
            lines = text.split("\n")
            self.assertEqual(lines[:6], ["---", "name: " + name, description, "---", "", "# " + name])
            self.assertEqual(text.count(name), 2)
            body = text.split("# " + name, 1)[1]
            self.assertEqual(len([p for p in body.split("\n\n") if p.strip()]), 4)
            bodies.add(body)
        self.assertEqual(len(bodies), 1)

    def test_show_writes_the_document_alone_whatever_the_output(self):
        plain = self.run_cli("skill", "show", "--name", "velmora-report")
        table = self.run_cli("skill", "show", "--name", "velmora-report", "--output", "table")
        self.assertEqual(table.code, 0)
        self.assertEqual(table.stdout, plain.stdout)
        self.assertEqual(table.err, "")
        self.assertTrue(plain.out.startswith("---\nname: velmora-report\n"))

    def test_show_to_a_closed_pipe_is_an_output_error(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            proc = subprocess.run([BIN, "skill", "show", "--name", "velmora-data"], stdout=write_end,
                                  stderr=subprocess.PIPE, env=self.env, cwd=self.home, timeout=60)
        finally:
            os.close(write_end)
        self.assertErrorLine(Result(proc.returncode, b"", proc.stderr), *OUTPUT_FAILURE)

    def test_argument_refusals(self):
        dest = self.dest
        cases = [
            (["skill"], "skill需要list/show/install/update/remove/doctor"),
            (["skill", "list", "extra"], "skill需要list/show/install/update/remove/doctor"),
            (["skill", "Install", "--name", "all", "--destination", dest], "Skill操作不存在"),
            (["skill", "show"], "Skill不存在"),
            (["skill", "show", "--name", "all"], "Skill不存在"),
            (["skill", "show", "--name", "Velmora-data"], "Skill不存在"),
            (["skill", "install", "--name", "all"], "必须显式提供 --destination <skills目录>"),
            (["skill", "doctor", "--destination="], "必须显式提供 --destination <skills目录>"),
            (["skill", "install", "--destination", dest, "--skill", "velmora-data"],
             "--name必须为内置Skill名称或all"),
            (["skill", "install", "--destination", dest, "--name", "Velmora-data"],
             "--name必须为内置Skill名称或all"),
            (["skill", "remove", "--destination", dest], "--name必须为内置Skill名称或all"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFailure(self.run_cli(*args), "INVALID_ARGUMENT", message)
        self.assertFalse(os.path.exists(dest))

    def test_angle_brackets_of_the_destination_message_are_escaped(self):
        result = self.run_cli("skill", "install", "--name", "all")
        self.assertIn("\\u003cskills目录\\u003e", result.err)


class DestinationTest(SkillTestCase):
    def setUp(self):
        super().setUp()
        self.real = os.path.join(os.path.realpath(self.home), "real")
        os.mkdir(self.real)
        self.link = os.path.join(os.path.realpath(self.home), "link")
        os.symlink(self.real, self.link)
        self.file = os.path.join(os.path.realpath(self.home), "plain")
        with open(self.file, "w") as f:
            f.write("x")

    def test_links_and_files_on_the_way_are_refused(self):
        for dest in (self.link, os.path.join(self.link, "skills"), self.file,
                     os.path.join(self.link, "a", "..", "skills")):
            for action in ("install", "doctor"):
                with self.subTest(dest=dest, action=action):
                    result = self.skill(action, "all", dest)
                    self.assertFailure(result, "INVALID_ARGUMENT",
                                       "Skills路径不能经过符号链接或普通文件")
        self.assertEqual(os.listdir(self.real), [])

    def test_a_path_below_a_regular_file_is_a_local_error(self):
        result = self.skill("install", "all", os.path.join(self.file, "skills"))
        self.assertFailure(result, *LOCAL_FAILURE)

    def test_the_real_path_is_accepted_and_created_private(self):
        dest = os.path.join(self.real, "a", "b")
        result = self.skill("install", "velmora-data", dest)
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.json()["data"]["destination"], dest)
        for path in (os.path.join(self.real, "a"), dest):
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o700)

    def test_a_relative_destination_is_made_absolute_and_clean(self):
        result = self.run_cli("skill", "install", "--name", "velmora-data",
                              "--destination", "real/./x/../skills//", cwd=self.home)
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.json()["data"]["destination"], os.path.join(self.real, "skills"))


class InstallTest(SkillTestCase):
    def test_install_writes_the_skill_and_its_marker(self):
        result = self.skill("install", "velmora-data")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.out, json.dumps(
            {"ok": True, "data": {"destination": self.dest, "rows": [
                {"action": "install", "name": "velmora-data", "version": "0.1.0"}],
                "source": "builtin"}, "meta": {"cliVersion": "0.1.0"}},
            separators=(",", ":"), ensure_ascii=False) + "\n")
        folder = self.folder()
        self.assertEqual(sorted(os.listdir(folder)), [MARKER, "SKILL.md"])
        self.assertEqual(sorted(os.listdir(self.dest)), ["velmora-data"])
        text = self.bundle_text("velmora-data")
        with open(os.path.join(folder, "SKILL.md"), "rb") as f:
            self.assertEqual(f.read(), text)
        with open(os.path.join(folder, MARKER)) as f:
            self.assertEqual(f.read(), marker_text("0.1.0", sha(text)))
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        for name in (MARKER, "SKILL.md"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode), 0o600)

    def test_install_all_then_doctor_reports_all_intact(self):
        result = self.skill("install", "all")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual([r["name"] for r in result.json()["data"]["rows"]], SORTED)
        self.assertEqual(sorted(os.listdir(self.dest)), SORTED)
        code, states = self.states()
        self.assertEqual(code, 0)
        self.assertEqual(states, {name: "OK" for name in SORTED})

    def test_install_never_overwrites_an_existing_target(self):
        self.installed("velmora-data")
        before = snapshot(self.dest)
        self.assertFailure(self.skill("install", "velmora-data"), "LOCAL_MODIFICATION",
                           "目标目录已存在；安装不会覆盖，请使用update并检查修改")
        self.assertEqual(snapshot(self.dest), before)

    def test_install_all_installs_nothing_when_one_target_exists(self):
        for make in (os.mkdir, lambda p: os.symlink("/nowhere", p)):
            with self.subTest(make=make):
                shutil.rmtree(self.dest, ignore_errors=True)
                os.makedirs(self.dest)
                make(self.folder("velmora-report"))
                result = self.skill("install", "all")
                self.assertFailure(result, "LOCAL_MODIFICATION",
                                   "目标目录已存在；安装不会覆盖，请使用update并检查修改")
                self.assertEqual(os.listdir(self.dest), ["velmora-report"])

    def test_update_replaces_an_intact_skill_without_leftovers(self):
        self.installed("velmora-data")
        text = self.bundle_text("velmora-data")
        with open(os.path.join(self.folder(), MARKER), "w") as f:
            f.write(marker_text("0.0.1", sha(text)))
        self.assertEqual(self.states("--name", "velmora-data"), (0, {"velmora-data": "OK"}))
        result = self.skill("update", "velmora-data")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.json()["data"]["rows"],
                         [{"action": "update", "name": "velmora-data", "version": "0.1.0"}])
        with open(os.path.join(self.folder(), MARKER)) as f:
            self.assertEqual(f.read(), marker_text("0.1.0", sha(text)))
        self.assertEqual(sorted(os.listdir(self.dest)), ["velmora-data"])

    def test_remove_deletes_intact_skills(self):
        self.installed("all")
        result = self.skill("remove", "velmora-data")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.json()["data"]["rows"],
                         [{"action": "remove", "name": "velmora-data", "version": "0.1.0"}])
        self.assertNotIn("velmora-data", os.listdir(self.dest))
        result = self.skill("remove", "all")
        self.assertFailure(result, "LOCAL_MODIFICATION")
        self.assertEqual(sorted(os.listdir(self.dest)), [n for n in SORTED if n != "velmora-data"])
        self.installed("velmora-data")
        result = self.skill("remove", "all")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(os.listdir(self.dest), [])

    def test_update_or_remove_of_an_absent_skill_names_the_missing_path(self):
        os.makedirs(self.dest)
        for action in ("update", "remove"):
            with self.subTest(action=action):
                self.assertFailure(self.skill(action, "velmora-data"), "LOCAL_MODIFICATION",
                                   "velmora-data: lstat %s: no such file or directory" % self.folder())
                self.assertNoLeftovers()

    def test_doctor_on_a_missing_destination_changes_nothing(self):
        result = self.run_cli("skill", "doctor", "--destination", self.dest)
        self.assertEqual(result.code, 5)
        rows = result.json()["data"]["rows"]
        self.assertEqual(rows, [{"name": n, "state": "lstat %s: no such file or directory"
                                 % os.path.join(self.dest, n)} for n in SORTED])
        self.assertFalse(os.path.exists(self.dest))
        self.assertEqual(self.states("--name", "velmora-access")[1].keys(), {"velmora-access"})


class StateTest(SkillTestCase):
    """Each local change makes doctor report it and update and remove refuse."""

    def write(self, rel, data, mode="w"):
        with open(os.path.join(self.folder(), rel), mode) as f:
            f.write(data)

    def marker(self):
        with open(os.path.join(self.folder(), MARKER)) as f:
            return f.read()

    def link_to_copy(self, rel):
        copy = os.path.join(self.home, "copy-" + rel)
        shutil.copy(os.path.join(self.folder(), rel), copy)
        os.remove(os.path.join(self.folder(), rel))
        os.symlink(copy, os.path.join(self.folder(), rel))

    def replace_folder(self, how):
        copy = os.path.join(self.home, "copy")
        shutil.copytree(self.folder(), copy)
        shutil.rmtree(self.folder())
        if how == "link":
            os.symlink(copy, self.folder())
        else:
            self.write_file(self.folder())

    @staticmethod
    def write_file(path):
        with open(path, "w") as f:
            f.write("x")

    def changes(self):
        digest = sha(self.bundle_text("velmora-data"))
        return [
            ("edited document", lambda: self.write("SKILL.md", "\nmore", "a"), "发现本地修改，已保留"),
            ("added empty folder", lambda: os.mkdir(os.path.join(self.folder(), "notes")),
             "发现本地新增目录，已保留"),
            ("copy of the marker", lambda: self.write("marker-copy.json", self.marker()),
             "发现本地新增文件，已保留"),
            ("deleted document", lambda: os.remove(os.path.join(self.folder(), "SKILL.md")),
             "安装文件缺失，已保留目录"),
            ("document linked to an identical file", lambda: self.link_to_copy("SKILL.md"),
             "发现符号链接或特殊文件，已保留"),
            ("named pipe", lambda: os.mkfifo(os.path.join(self.folder(), "pipe")),
             "发现符号链接或特殊文件，已保留"),
            ("marker deleted", lambda: os.remove(os.path.join(self.folder(), MARKER)),
             "缺少有效官方安装标识"),
            ("marker linked to a valid copy", lambda: self.link_to_copy(MARKER), "缺少有效官方安装标识"),
            ("marker one byte over 1 MiB", lambda: self.write(MARKER, self.marker().ljust(MIB + 1)),
             "缺少有效官方安装标识"),
            ("marker is a folder", lambda: (os.remove(os.path.join(self.folder(), MARKER)),
                                            os.mkdir(os.path.join(self.folder(), MARKER))),
             "缺少有效官方安装标识"),
            ("marker with a repeated key",
             lambda: self.write(MARKER, '{"package":"velmora-skills","package":"velmora-skills",'
                                        '"version":"0.1.0","files":{"SKILL.md":"%s"}}' % digest),
             "JSON对象含重复键"),
            ("marker with trailing content", lambda: self.write(MARKER, self.marker() + "{}"),
             "JSON包含额外内容"),
            ("marker without files",
             lambda: self.write(MARKER, '{"package":"velmora-skills","version":"0.1.0","files":{}}'),
             "安装标识无效"),
            ("marker of another package",
             lambda: self.write(MARKER, marker_text("0.1.0", digest).replace("velmora-skills", "x")),
             "安装标识无效"),
            ("marker null", lambda: self.write(MARKER, "null"), "安装标识无效"),
            ("marker listing a file that is not there",
             lambda: self.write(MARKER, '{"package":"velmora-skills","files":{"SKILL.md":"%s",'
                                        '"docs/extra.md":"%s"}}' % (digest, digest)),
             "安装文件缺失，已保留目录"),
            ("folder is a link to an intact copy", lambda: self.replace_folder("link"), "安装目录无效"),
            ("folder is a regular file", lambda: self.replace_folder("file"), "安装目录无效"),
        ]

    def test_every_change_is_reported_and_left_in_place(self):
        for what, change, state in self.changes():
            with self.subTest(change=what):
                shutil.rmtree(self.home + "/copy", ignore_errors=True)
                shutil.rmtree(self.dest, ignore_errors=True)
                self.installed("velmora-data")
                change()
                self.assertEqual(self.states("--name", "velmora-data"), (5, {"velmora-data": state}))
                before = snapshot(self.home)
                for action in ("update", "remove"):
                    self.assertFailure(self.skill(action, "velmora-data"), "LOCAL_MODIFICATION",
                                       "velmora-data: " + state)
                self.assertEqual(snapshot(self.home), before)

    def test_a_malformed_marker_is_reported_by_the_reader(self):
        self.installed("velmora-data")
        self.write(MARKER, "{")
        code, states = self.states("--name", "velmora-data")
        self.assertEqual(code, 5)
        self.assertNotEqual(states["velmora-data"], "OK")

    def test_only_content_counts(self):
        digest = sha(self.bundle_text("velmora-data"))
        changes = [
            ("permissions and times", lambda: (os.chmod(os.path.join(self.folder(), "SKILL.md"), 0o444),
                                               os.utime(os.path.join(self.folder(), "SKILL.md"), (1, 1)))),
            ("marker of exactly 1 MiB", lambda: self.write(MARKER, self.marker().ljust(MIB))),
            ("compact marker of an older version",
             lambda: self.write(MARKER, '{"files":{"SKILL.md":"%s"},"version":"0.0.1",'
                                        '"package":"velmora-skills"}' % digest)),
        ]
        for what, change in changes:
            with self.subTest(change=what):
                shutil.rmtree(self.dest, ignore_errors=True)
                self.installed("velmora-data")
                change()
                self.assertEqual(self.states("--name", "velmora-data"), (0, {"velmora-data": "OK"}))
                result = self.skill("update", "velmora-data")
                self.assertEqual(result.code, 0, result.err)
                self.assertEqual(self.marker(), marker_text("0.1.0", digest))
                self.assertNoLeftovers()


class LockTest(SkillTestCase):
    def test_a_left_lock_refuses_changes_but_not_doctor(self):
        self.installed("velmora-data")
        lock = os.path.join(self.dest, LOCK)
        for make in (lambda: open(lock, "w").close(), lambda: os.symlink("/nowhere", lock),
                     lambda: os.mkdir(lock)):
            with self.subTest(make=make):
                make()
                before = snapshot(self.dest)
                for action in ("install", "update", "remove"):
                    self.assertFailure(self.skill(action, "velmora-data"), "STATE_CONFLICT",
                                       "Skills目录已有操作或残留锁，请先核对")
                self.assertEqual(snapshot(self.dest), before)
                code, states = self.states("--name", "velmora-data")
                self.assertEqual((code, states["velmora-data"]), (0, "OK"))
                if os.path.isdir(lock) and not os.path.islink(lock):
                    os.rmdir(lock)
                else:
                    os.remove(lock)

    def test_no_lock_remains_after_a_refusal(self):
        self.installed("velmora-data")
        self.assertFailure(self.skill("install", "velmora-data"), "LOCAL_MODIFICATION")
        self.assertNoLeftovers()
        with open(os.path.join(self.folder(), "SKILL.md"), "a") as f:
            f.write("edit")
        self.assertFailure(self.skill("update", "all"), "LOCAL_MODIFICATION")
        self.assertNoLeftovers()


class MidwayFailureTest(SkillTestCase):
    """The second of the sorted Skills fails to be written: its document is a few
    bytes longer than the first one's, and the file size limit of the process
    allows the first one only."""

    def run_limited(self, limit, *args):
        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        proc = subprocess.run([BIN, *args], capture_output=True, env=self.env, cwd=self.home,
                              preexec_fn=limit_file_size, restore_signals=False, timeout=60)
        return Result(proc.returncode, proc.stdout, proc.stderr)

    def limit(self):
        first, second = (len(self.bundle_text(name)) for name in SORTED[:2])
        self.assertLess(first, second)
        return first

    def test_install_all_stops_after_the_first_skill(self):
        result = self.run_limited(self.limit(), "skill", "install", "--name", "all",
                                  "--destination", self.dest)
        self.assertErrorLine(result, *LOCAL_FAILURE, meta={"completed": [
            {"action": "install", "name": SORTED[0], "version": "0.1.0"}]}, details={"cause": "other"})
        self.assertEqual(os.listdir(self.dest), [SORTED[0]])
        self.assertEqual(self.states("--name", SORTED[0]), (0, {SORTED[0]: "OK"}))

    def test_update_all_keeps_the_old_installation_of_the_failed_skill(self):
        self.installed("all")
        with open(os.path.join(self.folder(SORTED[1]), MARKER)) as f:
            old_marker = f.read()
        before = snapshot(self.folder(SORTED[1]))
        rest = {name: snapshot(self.folder(name)) for name in SORTED[2:]}
        result = self.run_limited(self.limit(), "skill", "update", "--name", "all",
                                  "--destination", self.dest)
        self.assertErrorLine(result, *LOCAL_FAILURE, meta={"completed": [
            {"action": "update", "name": SORTED[0], "version": "0.1.0"}]}, details={"cause": "other"})
        self.assertEqual(snapshot(self.folder(SORTED[1])), before)
        self.assertEqual({name: snapshot(self.folder(name)) for name in SORTED[2:]}, rest)
        with open(os.path.join(self.folder(SORTED[1]), MARKER)) as f:
            self.assertEqual(f.read(), old_marker)
        self.assertEqual(sorted(os.listdir(self.dest)), SORTED)
        code, states = self.states()
        self.assertEqual(code, 0, states)


if __name__ == "__main__":
    unittest.main()
