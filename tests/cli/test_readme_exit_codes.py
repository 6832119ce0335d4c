"""The README's exit-code table against what the program prints of its exit
codes: the man page's EXIT STATUS (one line per exit class) and the exit-code
line of an operation's help page, so that the README cannot drift from them."""

import os
import re
import unittest

from cli_support import BIN, SOURCE, CliTestCase

BUILD = os.environ.get("VELMORA_BUILD") or os.path.dirname(BIN)
PAGE = os.path.join(BUILD, "generated", "docs", "velmora.1")


def readme_rows():
    """(exit, meaning) of each row of the README's exit-code table; a code span
    counts as its plain text."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index("| exit | meaning |") + 2
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        exit_code, meaning = [cell.strip() for cell in line.strip("|").split("|")]
        rows.append((int(exit_code), meaning.replace("`", "")))
    return rows


def manual_rows():
    """(exit, meaning) of each entry of the man page's EXIT STATUS, its hyphens plain."""
    with open(PAGE, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index(".SH EXIT STATUS\n"):]
    section = section[:section.find("\n.SH ", 1) + 1]
    return [(int(exit_code), meaning.replace("\\-", "-"))
            for exit_code, meaning in re.findall(r"^\.TP\n\.B (\d+)\n(.*)$", section, re.M)]


class ReadmeExitCodes(CliTestCase):
    def test_rows_are_the_manuals_exit_classes(self):
        rows = readme_rows()
        self.assertEqual(rows, manual_rows())
        self.assertEqual([exit_code for exit_code, _ in rows], list(range(len(rows))))

    def test_rows_are_the_codes_help_lists(self):
        result = self.run_cli("help", "record", "list")
        self.assertEqual(result.code, 0, result.err)
        line = next(line for line in result.out.splitlines() if line.startswith("Exit codes: "))
        listed = [int(entry.split(" ")[0]) for entry in line[len("Exit codes: "):].split(", ")]
        self.assertEqual(listed, [exit_code for exit_code, _ in readme_rows()])


if __name__ == "__main__":
    unittest.main()
