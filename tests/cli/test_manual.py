"""The generated man pages: clean for the man page checkers, rendered by man,
complete against the catalog and the tools the server lists, and with examples
that work as written against the stand-in service."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from cli_support import BIN, MCP_BIN, CliTestCase, mcp_answers
from sandbox_support import SandboxTestCase

BUILD = os.environ.get("VELMORA_BUILD") or os.path.dirname(BIN)
PAGE = os.path.join(BUILD, "generated", "docs", "velmora.1")
SERVER_PAGE = os.path.join(BUILD, "generated", "docs", "velmora-mcp.1")
SECTIONS = {
    PAGE: ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OUTPUT", "EXIT STATUS", "ENVIRONMENT", "FILES",
           "EXAMPLES", "SEE ALSO"],
    SERVER_PAGE: ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "TOOLS", "EXIT STATUS", "ENVIRONMENT", "SEE ALSO"],
}


def rendered(page=PAGE):
    proc = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                          env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="200", LANG="C.UTF-8"))
    return proc


def source_section(page, heading):
    """The roff source of one section of a page, with its hyphens plain."""
    with open(page, encoding="utf-8") as source:
        text = source.read().replace("\\-", "-")
    start = text.index(".SH " + heading + "\n") + len(heading) + 5
    end = text.find("\n.SH ", start)
    return text[start:] if end < 0 else text[start:end + 1]


class ManPage(SandboxTestCase):
    def test_checkers_find_nothing(self):
        for page in SECTIONS:
            for command in [["mandoc", "-Tlint", page], ["groff", "-ww", "-z", "-Tutf8", "-man", page]]:
                with self.subTest(page=os.path.basename(page), checker=command[0]):
                    if not shutil.which(command[0]):
                        self.skipTest(command[0] + " is not installed")
                    proc = subprocess.run(command, capture_output=True, text=True)
                    self.assertEqual((proc.returncode, proc.stdout + proc.stderr), (0, ""))

    def test_sections_in_order(self):
        for page, sections in SECTIONS.items():
            with self.subTest(page=os.path.basename(page)):
                proc = rendered(page)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                headings = [line for line in proc.stdout.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
                self.assertEqual(headings, sections)

    def test_every_catalog_command_with_the_flags_it_takes(self):
        text = rendered().stdout
        catalog = self.run_cli("schema", "--json").json()["data"]["operations"]
        for operation in catalog:
            self.assertIn(f"velmora {operation['command']}\n", text)
            self.assertIn(f"{operation['op']}: {operation['method']} {operation['path']}", text)
        field_create = text[text.index("velmora field create\n"):text.index("velmora field update\n")]
        self.assertIn("--field-config <json>|@file|@-\n", field_create)
        self.assertIn("fills body member config", field_create)
        self.assertNotIn("--limit", field_create)
        for code in range(11):
            self.assertRegex(text, rf"\n {{7}}{code}\s")

    def test_commands_by_group_each_group_once(self):
        headings, entries, unavailable = [], [], set()
        for line in source_section(PAGE, "COMMANDS").splitlines():
            if line.startswith(".SS "):
                headings.append(line[4:])
            elif line.startswith(".B velmora "):
                entries.append((headings[-1], line[len(".B velmora "):]))
            elif line.startswith("Unavailable:"):
                unavailable.add(entries[-1][1])
        self.assertEqual([name for name in headings if headings.count(name) > 1], [])
        groups = headings[:-1]
        self.assertEqual(groups, sorted(groups))
        self.assertEqual(headings[-1], "global flags")
        for heading, command in entries:
            self.assertEqual(heading, command.split(" ")[0], command)
        operations = self.run_cli("schema", "--json").json()["data"]["operations"]
        # Disabled commands stay, marked as such, though completions leave them out.
        self.assertEqual(unavailable, {operation["command"] for operation in operations if not operation["enabled"]})
        # Catalog commands keep the catalog's order within their group.
        catalog = [operation["command"] for operation in operations]
        listed = [command for _, command in entries if command in catalog]
        for group in groups:
            with self.subTest(group=group):
                self.assertEqual([c for c in listed if c.split(" ")[0] == group],
                                 [c for c in catalog if c.split(" ")[0] == group])

    def test_examples_work_as_written(self):
        text = rendered().stdout
        examples = text[text.index("\nEXAMPLES\n"):text.index("\nSEE ALSO\n")]
        commands = [line.strip() for line in examples.splitlines()
                    if re.match(r"\s+(VELMORA_DEBUG=api )?velmora ", line)]
        self.assertGreaterEqual(len(commands), 6)
        env = dict(self.env, PATH=os.path.dirname(os.path.abspath(BIN)) + os.pathsep + os.environ["PATH"])
        for command in commands:
            with self.subTest(command=command):
                proc = subprocess.run(["sh", "-c", command], capture_output=True, env=env, cwd=self.home,
                                      timeout=60)
                self.assertEqual(proc.returncode, 0, proc.stderr)


class ServerManPage(CliTestCase):
    def test_every_tool_by_toolset_with_whether_it_writes(self):
        code, [answer], stderr = mcp_answers(["tools/list"], self.env)
        self.assertEqual(code, 0, stderr)
        listed = {tool["name"]: tool for tool in answer["result"]["tools"]}
        entries = dict(re.findall(r"^\.TP\n\.B (\S+)\n(.+)$", source_section(SERVER_PAGE, "TOOLS"), re.MULTILINE))
        catalog = self.run_cli("schema", "--json").json()["data"]["operations"]
        self.assertEqual(sorted(entries), sorted(op["command"].replace(" ", "_") for op in catalog if op["enabled"]))
        for name, tool in listed.items():
            if name in ("discover_operations", "call_operation"):
                continue
            hints = tool["annotations"]
            kind = ("reads" if hints["readOnlyHint"] else
                    "writes, destructive: needs confirm" if hints["destructiveHint"] else "writes")
            self.assertRegex(entries[name], rf"^{re.escape(kind)}; [a-zA-Z.]+$")
        text = rendered(SERVER_PAGE).stdout
        for name in listed:
            self.assertIn(name, text)

    def test_every_option_is_one_the_server_takes_and_others_are_refused(self):
        tags = re.findall(r"^\.TP\n\\fB--([a-z-]+)\\fR(?: \\fI(\S+)\\fR)?$", source_section(SERVER_PAGE, "OPTIONS"),
                          re.MULTILINE)
        self.assertEqual([name for name, _ in tags],
                         ["toolsets", "tools", "read-only", "no-discovery", "max-result-bytes", "result-dir",
                          "max-concurrent-calls", "profile", "base-url", "tenant", "team", "timeout", "help", "version"])
        results = tempfile.mkdtemp(prefix="velmora-results-")
        self.addCleanup(shutil.rmtree, results, True)
        samples = {"<set,...>": "record", "<name,...>": "record_list", "<duration>": "45s", "<bytes>": "4096",
                   "<dir>": results, "<n>": "2"}
        for name, value in tags:
            with self.subTest(option=name):
                args = ["--" + name] + ([samples.get(value, "x")] if value else [])
                if name != "help":
                    args.append("--help")
                proc = subprocess.run([MCP_BIN, *args], capture_output=True, text=True, env=self.env,
                                      timeout=30)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertIn("Usage: velmora-mcp", proc.stderr)
        refused = subprocess.run([MCP_BIN, "--output", "json"], capture_output=True, text=True, env=self.env,
                                 timeout=30)
        statuses = re.findall(r"^\.TP\n\.B (\d+)$", source_section(SERVER_PAGE, "EXIT STATUS"), re.MULTILINE)
        self.assertEqual(statuses, ["0", str(refused.returncode)])


if __name__ == "__main__":
    unittest.main()
