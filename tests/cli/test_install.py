"""`make install` and `make uninstall` as a user runs them: uninstall removes
exactly the files install put under $DESTDIR$PREFIX, read from the record
install keeps there, whatever was installed elsewhere or packaged in between,
and the directories only velmora has once they are empty."""

import os
import shutil
import subprocess
import tempfile
import unittest

from cli_support import BIN, SOURCE

BUILD = os.environ.get("VELMORA_BUILD") or os.path.dirname(BIN)
RECORD = "share/velmora/install_manifest.txt"
OWN_DIRECTORIES = ("share/velmora", "share/doc/velmora")
INSTALLED = {"bin/velmora", "bin/velmora-mcp", "share/man/man1/velmora.1", "share/man/man1/velmora-mcp.1",
             "share/bash-completion/completions/velmora", "share/zsh/vendor-completions/_velmora",
             "share/fish/vendor_completions.d/velmora.fish", "share/doc/velmora/README.md",
             "share/doc/velmora/copyright", "share/doc/velmora/changelog.gz"}


def files_under(root):
    """The files (and links) below root, as paths relative to it."""
    found = set()
    for parent, _, names in os.walk(root):
        found.update(os.path.relpath(os.path.join(parent, name), root) for name in names)
    return found


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


@unittest.skipUnless(shutil.which("make"), "make is not installed")
class MakeInstall(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="velmora-install-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        # The recipes use ./build, ./cmake and the Makefile of the source
        # tree; links point them at the build under test, and `make -o build`
        # keeps make from building ./build itself.
        self.work = os.path.join(self.dir, "work")
        os.mkdir(self.work)
        for name, target in [("Makefile", os.path.join(SOURCE, "Makefile")),
                             ("cmake", os.path.join(SOURCE, "cmake")), ("build", BUILD)]:
            os.symlink(os.path.abspath(target), os.path.join(self.work, name))
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "DESTDIR", "PREFIX")}
        self.env["HOME"] = self.home

    def make(self, target, prefix, destdir=None):
        args = ["make", "--no-print-directory", "-o", "build", target, "PREFIX=" + prefix]
        if destdir is not None:
            args.append("DESTDIR=" + destdir)
        return subprocess.run(args, cwd=self.work, env=self.env, capture_output=True, text=True, timeout=300)

    def install(self, prefix, destdir=None):
        proc = self.make("install", prefix, destdir)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)

    def uninstall(self, prefix, destdir=None):
        proc = self.make("uninstall", prefix, destdir)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        return proc.stdout

    def test_uninstall_removes_what_install_put_there(self):
        """Two roots, a staged one and the home one of the README, with a
        package built after both installs: each uninstall removes its own
        files and leaves the other root and files it did not install. Of the
        directories, it removes only velmora's own, and those only when
        empty."""
        stage = os.path.join(self.dir, "stage")
        staged = os.path.join(stage, "usr/local")
        home = os.path.join(self.home, ".local")
        write(os.path.join(staged, "bin/other"), "not velmora's")
        self.install("/usr/local", stage)
        write(os.path.join(staged, "share/doc/velmora/notes"), "the user's own")
        self.install(home)
        self.assertEqual(files_under(staged), INSTALLED | {RECORD, "bin/other", "share/doc/velmora/notes"})
        self.assertEqual(files_under(home), INSTALLED | {RECORD})
        if shutil.which("cpack"):
            # What `make package` runs; it rewrites the build's own manifests.
            subprocess.run(["cpack", "-G", "DEB", "-B", os.path.join(self.dir, "package"),
                            "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                           check=True, capture_output=True, timeout=300)

        out = self.uninstall("/usr/local", stage)
        self.assertEqual(files_under(staged), {"bin/other", "share/doc/velmora/notes"})
        self.assertEqual(files_under(home), INSTALLED | {RECORD})
        for path in INSTALLED:
            self.assertIn("-- Removed: " + os.path.join(staged, path) + "\n", out)
        self.assertIn("-- Kept, not empty: " + os.path.join(staged, "share/doc/velmora") + "\n", out)
        self.assertFalse(os.path.exists(os.path.join(staged, "share/velmora")))

        out = self.uninstall(home)
        self.assertEqual(files_under(home), set())
        for path in OWN_DIRECTORIES:
            self.assertIn("-- Removed: " + os.path.join(home, path) + "\n", out)
            self.assertFalse(os.path.exists(os.path.join(home, path)))
        # Directories other packages share stay, empty or not.
        for path in ("bin", "share/doc", "share/man/man1"):
            self.assertTrue(os.path.isdir(os.path.join(home, path)), path)

    def test_uninstall_without_a_record_fails_and_removes_nothing(self):
        root = os.path.join(self.dir, "root")
        # Files put there by other means than `make install`.
        subprocess.run(["cmake", "--install", BUILD, "--prefix", root], check=True, capture_output=True)
        self.assertNoRecordAt(root)
        self.assertEqual(files_under(root), INSTALLED)
        self.install(root)
        self.uninstall(root)
        self.assertNoRecordAt(root)  # uninstalled already

    def assertNoRecordAt(self, root):
        proc = self.make("uninstall", root)
        self.assertNotEqual(proc.returncode, 0)
        # One line of its own, then make's note of the failed target.
        message, *rest = proc.stderr.splitlines()
        self.assertIn("there is no install manifest " + os.path.join(root, RECORD) + ", so nothing is removed",
                      message)
        self.assertEqual([line for line in rest if not line.startswith("make: ***")], [], proc.stderr)
        self.assertNotIn("CMake", proc.stderr)

    def test_record_across_reinstalls_and_changes_after_install(self):
        """A reinstall keeps the files of the earlier install on the record; a
        file gone since is reported, not fatal; a record entry leading out of
        the root is refused."""
        root = os.path.join(self.dir, "root")
        outside = os.path.join(self.dir, "outside")
        write(outside, "not under the root")
        self.install(root)
        with open(os.path.join(root, RECORD), "a", encoding="utf-8") as record:
            record.write("bin/velmora-old\n../outside\n")
        write(os.path.join(root, "bin/velmora-old"))
        self.install(root)
        with open(os.path.join(root, RECORD), encoding="utf-8") as record:
            listed = record.read().splitlines()
        self.assertEqual(sorted(listed), sorted(INSTALLED | {"bin/velmora-old", "../outside"}))
        os.remove(os.path.join(root, "bin/velmora-mcp"))

        proc = self.make("uninstall", root)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("-- Removed: " + os.path.join(root, "bin/velmora-old") + "\n", proc.stdout)
        self.assertIn("-- Already gone: " + os.path.join(root, "bin/velmora-mcp") + "\n", proc.stdout)
        self.assertIn("skipped ../outside", proc.stderr)
        self.assertEqual(files_under(root), set())
        self.assertTrue(os.path.exists(outside))


if __name__ == "__main__":
    unittest.main()
