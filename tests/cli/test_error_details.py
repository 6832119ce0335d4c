"""What a refusal adds beside its code and message: the words and flags not
understood with the nearest accepted ones, and the source of bad input. The
code, message, exit code and standard output stay as they always were."""

import os
import unittest

from cli_support import CliTestCase


class SuggestionTest(CliTestCase):
    def test_unknown_command_words_flags_and_formats(self):
        cases = [
            # (args, code, message, unknown, suggestions)
            (["recrod", "list"], "UNSUPPORTED_OPERATION", "命令不存在；请使用velmora help", ["recrod", "list"],
             ["record list"]),
            (["record", "lst"], "UNSUPPORTED_OPERATION", "命令不存在；请使用velmora help", ["lst"],
             ["record list", "record get"]),
            # An id given as a word: the command is known, the id is not a word of it.
            (["table", "get", "42"], "UNSUPPORTED_OPERATION", "命令不存在；请使用velmora help", ["42"],
             ["table get", "table list", "table create"]),
            (["zzz", "yyy"], "UNSUPPORTED_OPERATION", "命令不存在；请使用velmora help", ["zzz", "yyy"], []),
            (["record", "list", "--tabel", "1"], "INVALID_ARGUMENT", "未知参数 --tabel；请使用 --help", ["--tabel"],
             ["--table"]),
            (["version", "--output", "Csv"], "INVALID_ARGUMENT", "output必须为json/table/ndjson/csv", ["Csv"],
             ["csv"]),
            (["version", "--output", "xml"], "INVALID_ARGUMENT", "output必须为json/table/ndjson/csv", ["xml"], []),
        ]
        for args, code, message, unknown, suggestions in cases:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                envelope = self.assertFailure(result, code, message)
                self.assertEqual(envelope["error"]["details"], {"unknown": unknown, "suggestions": suggestions})
                self.assertEqual(result.out, "")

    def test_disabled_commands_are_never_suggested(self):
        disabled = self.run_cli("schema", "--json").json()["data"]["operations"]
        disabled = {op["command"] for op in disabled if not op["enabled"]}
        self.assertTrue(disabled)
        for command in sorted(disabled)[:10]:
            typo = command[:-1] + ("x" if command[-1] != "x" else "y")
            with self.subTest(command=command):
                envelope = self.run_cli(*typo.split(" ")).error()
                self.assertFalse(set(envelope["error"]["details"]["suggestions"]) & disabled)


class InputSourceTest(CliTestCase):
    def test_refused_input_names_its_flag_file_reason_offset_or_member(self):
        bad = os.path.join(self.home, "bad.json")
        with open(bad, "w") as f:
            f.write('{"a":')
        missing = os.path.join(self.home, "missing.json")
        cases = [
            (["record", "create", "--table", "1", "--values", "@" + missing], "无法读取JSON文件",
             {"flag": "--values", "file": missing, "reason": "No such file or directory"}),
            (["record", "create", "--table", "1", "--values", "@" + bad], "输入必须为单个JSON对象",
             {"flag": "--values", "file": bad, "offset": 5}),
            (["record", "list", "--table", "1", "--data", '{"limit": 1,}'], "输入必须为单个JSON对象",
             {"flag": "--data", "offset": 12}),
            (["table", "list"], "缺少必填字段 appId", {"member": "appId", "flag": "--app"}),
        ]
        for args, message, details in cases:
            with self.subTest(args=args):
                envelope = self.assertFailure(self.run_cli(*args), "INVALID_ARGUMENT", message)
                self.assertEqual(envelope["error"]["details"], details)


class VersionFlagTest(CliTestCase):
    def test_version_flag_prints_what_the_version_command_prints(self):
        for output in ([], ["--output", "table"]):
            with self.subTest(output=output):
                flag = self.run_cli("--version", *output)
                command = self.run_cli("version", *output)
                self.assertEqual((flag.code, flag.out, flag.err), (0, command.out, command.err))


if __name__ == "__main__":
    unittest.main()
