"""Black-box checks of the command spine: the error line, failed output and
`version` in every output format."""

import json
import os
import subprocess
import unittest

from cli_support import ANY_DETAILS, BIN, CliTestCase, Result
from failures import OUTPUT_FAILURE

META_LINE = '{"meta":{"cliVersion":"0.1.0"}}\n'
KEY = "vel_12_" + "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-abcde"


class ErrorLineTest(CliTestCase):
    def test_compact_line_in_fixed_order_without_details(self):
        self.assertErrorLine(self.run_cli("--yes=1"), "INVALID_ARGUMENT", "布尔开关不接受赋值")
        self.assertErrorLine(self.run_cli("--bogus"), "INVALID_ARGUMENT", "未知参数 --bogus；请使用 --help",
                             details={"unknown": ["--bogus"], "suggestions": []})

    def test_unknown_command_has_the_same_shape(self):
        result = self.run_cli("no-such-command")
        self.assertFailure(result, "UNSUPPORTED_OPERATION")
        self.assertEqual(result.out, "")
        lines = result.err.splitlines(keepends=True)
        self.assertEqual(len(lines), 1, result.err)
        self.assertTrue(lines[0].endswith("}\n"))
        envelope = json.loads(lines[0])
        self.assertEqual(list(envelope), ["ok", "error", "meta"])
        self.assertEqual(list(envelope["error"]), ["code", "message", "details"])
        self.assertIs(envelope["ok"], False)
        self.assertIsNone(envelope["meta"])

    def test_html_characters_are_escaped(self):
        result = self.run_cli("--<b>&")
        self.assertFailure(result, "INVALID_ARGUMENT", "未知参数 --<b>&；请使用 --help")
        self.assertIn(r"未知参数 --\u003cb\u003e\u0026；", result.err)
        self.assertNotIn("<", result.err)

    def test_credentials_are_redacted(self):
        cases = [
            ("--" + KEY, "未知参数 --[REDACTED]；请使用 --help"),
            ("--" + KEY + "xyz", "未知参数 --[REDACTED]xyz；请使用 --help"),
            # "-" is a token character, so the flag's dashes go with the token.
            ("--eyJhbGci.eyJzdWIi.c2lnbmF0", "未知参数 [REDACTED]；请使用 --help"),
            # With its dashes the first run is five characters: one short.
            ("--abc.fghijk.lmnopq", "未知参数 --abc.fghijk.lmnopq；请使用 --help"),
        ]
        for argument, message in cases:
            with self.subTest(argument=argument):
                result = self.run_cli(argument)
                self.assertErrorLine(result, "INVALID_ARGUMENT", message, details=ANY_DETAILS)
                self.assertNotIn(KEY, result.err)


@unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
class OutputErrorTest(CliTestCase):
    def run_to_full_device(self, *args):
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([BIN, *args], stdin=subprocess.DEVNULL, stdout=full,
                                  stderr=subprocess.PIPE, env=self.env, cwd=self.home, timeout=60)
        return Result(proc.returncode, b"", proc.stderr)

    def test_failed_result_write(self):
        for output in ("json", "table", "ndjson", "csv"):
            with self.subTest(output=output):
                # Only the error line: no meta line follows a failed result.
                self.assertErrorLine(self.run_to_full_device("version", "--output", output), *OUTPUT_FAILURE)

    def test_failed_usage_write(self):
        self.assertErrorLine(self.run_to_full_device(), *OUTPUT_FAILURE)


class VersionTest(CliTestCase):
    def test_four_formats(self):
        cases = [
            ([], '{"ok":true,"data":{"version":"0.1.0"},"meta":{"cliVersion":"0.1.0"}}\n', ""),
            (["--output", "json"], '{"ok":true,"data":{"version":"0.1.0"},"meta":{"cliVersion":"0.1.0"}}\n', ""),
            (["--output", "table"], "version\n0.1.0\n", META_LINE),
            (["--output", "ndjson"], '{"version":"0.1.0"}\n', META_LINE),
            (["--output", "csv"], "version\n0.1.0\n", META_LINE),
        ]
        for flags, out, err in cases:
            with self.subTest(flags=flags):
                result = self.run_cli("version", *flags)
                self.assertEqual(result.code, 0, result.err)
                self.assertEqual(result.out, out)
                self.assertEqual(result.err, err)


if __name__ == "__main__":
    unittest.main()
