"""velmora-mcp --result-dir once the server runs: a directory swapped for a
link, opened to others, or too small for the result gets nothing written
anywhere, keeps no partial file, and the cut result says why."""

import json
import os
import re
import resource
import tempfile
import unittest

from cli_support import MODERN_META
from credential_support import mount, unmount_later
from sandbox_support import ORDERS, SandboxTestCase
from test_mcp_protocol import McpTestCase, request

RECORD = "1796000000000000001"
# 200 KB of service data: over the default budget, and over the room each fault leaves.
ANSWER = {"match": {"method": "GET", "path": f"/open/v1/tables/{ORDERS}/records/{RECORD}"}, "times": -1,
          "json": {"code": "OK", "success": True, "message": "ok",
                   "data": {"id": RECORD, "values": {"notes": "n" * 200_000}}}}
ROOM = 64 * 1024
NOT_KEPT = " The whole result could not be kept in a file: "


def limit_file_size():
    # Past the limit a write falls short; the server must live through it.
    resource.setrlimit(resource.RLIMIT_FSIZE, (ROOM, ROOM))


class ResultDirAfterStartTest(SandboxTestCase, McpTestCase):
    def setUp(self):
        super().setUp()
        self.sandbox.script(ANSWER)

    def places(self):
        """A fresh result directory (not made yet) and a private directory outside it."""
        base = tempfile.mkdtemp(dir=self.home)
        outside = os.path.join(base, "outside")
        os.mkdir(outside, 0o700)
        return os.path.join(base, "results"), outside

    def serve(self, result_dir, preexec_fn=None):
        server = self.start("--result-dir", result_dir, preexec_fn=preexec_fn)
        # Answered once the directory is ready.
        server.ask(request(0, "ping"))
        return server

    def record(self, server):
        params = {"name": "record_get", "arguments": {"tableId": ORDERS, "id": RECORD}, "_meta": MODERN_META}
        result = server.ask(request(1, "tools/call", params))["result"]
        self.assertNotIn("isError", result)
        self.assertEqual(json.loads(result["content"][0]["text"]), result["structuredContent"])
        return result

    def finish(self, server):
        """Ends the server; answers what it logged."""
        server.proc.stdin.close()
        self.assertEqual(server.proc.wait(timeout=30), 0)
        server.proc.stdout.close()
        with server.proc.stderr:
            return server.proc.stderr.read().decode()

    def test_a_result_that_cannot_be_kept_writes_nothing_and_says_why(self):
        def swap_for_link(result_dir, outside):
            os.rename(result_dir, result_dir + ".old")
            os.symlink(outside, result_dir)

        def full_file_system(result_dir, _):
            os.mkdir(result_dir, 0o700)
            mount(self, "-t", "tmpfs", "-o", f"size={ROOM},mode=0700", "velmora-test", result_dir)
            unmount_later(self, result_dir)

        short = r"write {dir}/result-[0-9a-f]{{16}}: "
        # (label, fault before the start, fault after it, limit, why)
        cases = [
            ("directory swapped for a link", None, swap_for_link, None,
             "{dir} is no longer the directory opened at start"),
            ("directory made 0777", None, lambda d, _: os.chmod(d, 0o777), None,
             "{dir} is writable by its group or by others"),
            ("file size limit", None, None, limit_file_size, short + "file too large"),
            ("full file system", full_file_system, None, None, short + "no space left on device"),
        ]
        for label, before, after, preexec_fn, why in cases:
            with self.subTest(label):
                result_dir, outside = self.places()
                if before:
                    before(result_dir, outside)
                server = self.serve(result_dir, preexec_fn)
                if after:
                    after(result_dir, outside)
                result = self.record(server)
                log = self.finish(server)
                self.assertEqual([item["type"] for item in result["content"]], ["text"])
                cut = result["structuredContent"]["meta"]["cut"]
                self.assertNotIn("file", cut)
                self.assertRegex(cut["fileError"], "^" + why.format(dir=re.escape(result_dir)) + "$")
                self.assertIn(NOT_KEPT + cut["fileError"] + ".", cut["hint"])
                self.assertIn(f"velmora-mcp: a result over the budget was not kept in {result_dir}: "
                              f"{cut['fileError']}\n", log)
                # Nothing written anywhere, no partial file left.
                for top in [result_dir + ".old", result_dir, outside]:
                    if os.path.isdir(top):
                        self.assertEqual(os.listdir(top), [], top)

    def test_a_refusal_holds_for_its_result_only(self):
        result_dir, _ = self.places()
        server = self.serve(result_dir)
        os.chmod(result_dir, 0o770)
        refused = self.record(server)["structuredContent"]["meta"]["cut"]
        self.assertIn("fileError", refused)
        os.chmod(result_dir, 0o700)
        kept = self.record(server)["structuredContent"]["meta"]["cut"]
        self.finish(server)
        self.assertNotIn("fileError", kept)
        self.assertEqual(os.listdir(result_dir), [os.path.basename(kept["file"])])
        self.assertNotIn(NOT_KEPT, kept["hint"])


if __name__ == "__main__":
    unittest.main()
