"""Paging by hand and by --all in every format: the meta line carries the next
cursor, and a person at a terminal sees one line of progress that is gone
before the result; a pipe sees none of it."""

import fcntl
import json
import os
import pty
import select
import subprocess
import termios
import unittest

from cli_support import BIN
from sandbox_support import PRODUCTS, SandboxTestCase


class NextCursorTest(SandboxTestCase):
    def test_meta_line_carries_the_cursor_in_each_row_format(self):
        for output in ("csv", "ndjson", "table"):
            with self.subTest(output=output):
                result = self.run_cli("record", "list", "--table", PRODUCTS, "--limit", "50", "--output", output)
                self.assertEqual(result.code, 0, result.err)
                meta = json.loads(result.err.strip())["meta"]
                self.assertIsInstance(meta["nextCursor"], str)
                # The cursor it names is the one the JSON result carries in its data.
                page = self.run_cli("record", "list", "--table", PRODUCTS, "--limit", "50").json()
                self.assertEqual(meta["nextCursor"], page["data"]["nextCursor"])

    def test_last_page_and_json_output_are_unchanged(self):
        last = self.run_cli("record", "list", "--table", PRODUCTS, "--limit", "200", "--output", "csv")
        self.assertEqual(last.code, 0, last.err)
        self.assertNotIn("nextCursor", json.loads(last.err.strip())["meta"])
        listing = self.run_cli("record", "list", "--table", PRODUCTS, "--limit", "50")
        self.assertNotIn("nextCursor", listing.json()["meta"])
        self.assertEqual(listing.err, "")


class ProgressTest(SandboxTestCase):
    def run_with_terminal_stderr(self, *args):
        """Standard error is a new terminal, standard output a pipe."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)

        def own_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen([BIN, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave,
                                env=self.env, cwd=self.home, preexec_fn=own_terminal)
        os.close(slave)
        screen = b""
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            self.assertTrue(ready, "no end of output: %r" % screen)
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal closed with the program
                break
            if not chunk:
                break
            screen += chunk
        out = proc.stdout.read()
        proc.stdout.close()
        return proc.wait(timeout=30), out, screen.decode("utf-8")

    def test_a_terminal_sees_progress_erased_before_the_meta_line(self):
        code, out, screen = self.run_with_terminal_stderr("record", "list", "--table", PRODUCTS, "--all", "--limit",
                                                          "50", "--output", "ndjson")
        self.assertEqual(code, 0, screen)
        self.assertEqual(len(out.splitlines()), 120)
        progress, _, meta = screen.rpartition("\r\x1b[K")
        # One rewritten line per page, then the line erased, then the meta line alone.
        self.assertRegex(progress, r"^\r\x1b\[Kpages 1, rows 50, \d+\.\ds\r\x1b\[Kpages 2, rows 100, \d+\.\ds"
                                   r"\r\x1b\[Kpages 3, rows 120, \d+\.\ds$")
        self.assertEqual(json.loads(meta)["meta"]["rowCount"], 120)

    def test_a_pipe_sees_no_progress(self):
        result = self.run_cli("record", "list", "--table", PRODUCTS, "--all", "--limit", "50", "--output", "ndjson")
        self.assertEqual(result.code, 0, result.err)
        self.assertNotIn("\r", result.err)
        self.assertEqual(list(json.loads(result.err)), ["meta"])


if __name__ == "__main__":
    unittest.main()
