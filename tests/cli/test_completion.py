"""The generated completion scripts in real shells: bash with bash-completion,
fish and zsh; and the installed scripts found by the shells without set-up."""

import functools
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from cli_support import BIN

BUILD = os.environ.get("VELMORA_BUILD") or os.path.dirname(BIN)
DOCS = os.path.join(BUILD, "generated", "docs")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# Typed line -> the completions offered; shared by bash and fish.
CASES = [
    ("velmora rec", ["record"]),
    ("velmora record ", ["create", "get", "list"]),  # update, delete, import and export are disabled
    ("velmora record delete --y", []),  # a disabled command's flags are not offered either
    ("velmora api records.", ["records.create", "records.get", "records.query"]),
    ("velmora note", []),  # every notebook command is disabled
    ("velmora record list --ta", ["--table"]),
    ("velmora record list --table 1 --li", ["--limit"]),
    ("velmora --table 1 record li", ["list"]),
    ("velmora --skill x record li", ["list"]),  # a value of a flag no command reads
    ("velmora field create --field", ["--field-config"]),
    ("velmora record list --ty", []),  # record list fills no "type" member
    ("velmora record list --output ", ["csv", "json", "ndjson", "table"]),
    ("velmora skill show --name velmora-d", ["velmora-data", "velmora-discover"]),
    ("velmora skill install --name a", ["all"]),
    ("velmora --profile ", ["dev-1", "prod"]),
    ("velmora config use --name p", ["prod"]),
    ("velmora api records.q", ["records.query"]),
    ("velmora api records.query --al", ["--all"]),
    ("velmora help record g", ["get"]),
    ("velmora record create --values @da", ["@data.json"]),
]


def shell_available(name):
    return shutil.which(name) is not None


@functools.cache
def catalog():
    """The compiled-in operations, as `velmora schema --json` lists them."""
    with tempfile.TemporaryDirectory(prefix="velmora-completion-") as home:
        proc = subprocess.run([BIN, "schema", "--json"], capture_output=True, text=True, check=True,
                              env={"HOME": home, "PATH": os.environ["PATH"]}, timeout=60)
    return json.loads(proc.stdout)["data"]["operations"]


class ShellCase(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="velmora-completion-")
        self.addCleanup(shutil.rmtree, self.home, True)
        config = os.path.join(self.home, "config")
        os.mkdir(config, 0o700)
        profiles = {"active": "prod", "profiles": {
            "prod": {"baseUrl": "https://velmora.example", "tenant": "t"},
            "dev-1": {"baseUrl": "http://localhost:1", "tenant": "t"}}}
        path = os.path.join(config, "config.json")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            json.dump(profiles, f)
        open(os.path.join(self.home, "data.json"), "w").close()
        self.env = {"HOME": self.home, "VELMORA_CONFIG_DIR": config, "LANG": "C.UTF-8",
                    "PATH": os.path.dirname(os.path.abspath(BIN)) + os.pathsep + os.environ["PATH"]}

    def shell(self, *args):
        proc = subprocess.run(args, capture_output=True, text=True, env=self.env, cwd=self.home, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc


class Completes:
    """The cases in a shell whose `complete(line, script)` returns the sorted
    candidates, with the generated script or (none) the installed one."""

    script = None
    unsupported = ()  # lines of CASES the shell's harness cannot complete

    def generated(self, line):
        return self.complete(line, os.path.join(DOCS, self.script))

    def test_completions(self):
        for line, expected in CASES:
            if line in self.unsupported:
                continue
            with self.subTest(line=line):
                self.assertEqual(self.generated(line), expected)

    def test_offers_enabled_commands_only(self):
        """Across the whole catalog: a disabled operation is offered neither as
        command words nor as `api <operationId>`; every enabled one is."""
        groups = {}
        for operation in catalog():
            first, _, rest = operation["command"].partition(" ")
            groups.setdefault(first, []).append((rest, operation["enabled"]))
        top = self.generated("velmora ")
        for group, words in groups.items():
            with self.subTest(group=group):
                self.assertEqual(group in top, any(enabled for _, enabled in words))
                if not all(rest for rest, _ in words):
                    continue
                offered = set(self.generated(f"velmora {group} "))
                self.assertLessEqual({rest for rest, enabled in words if enabled}, offered)
                self.assertEqual({rest for rest, enabled in words if not enabled} & offered, set())
        self.assertEqual(self.generated("velmora api "), sorted(op["op"] for op in catalog() if op["enabled"]))


class FoundWhenInstalled:
    """The installed script, found by the shell from the prefix alone."""

    def test_installed_script_is_found_without_set_up(self):
        subprocess.run(["cmake", "--install", BUILD, "--prefix", os.path.join(self.home, ".local")],
                       check=True, capture_output=True)
        self.env["PATH"] = os.path.join(self.home, ".local", "bin") + os.pathsep + "/usr/bin:/bin"
        self.assertEqual(self.complete("velmora rec"), ["record"])


@unittest.skipUnless(shell_available("bash") and os.path.exists(BASH_COMPLETION), "bash-completion is not installed")
class Bash(Completes, FoundWhenInstalled, ShellCase):
    script = "velmora.bash"

    def complete(self, line, script=None):
        words = line.split(" ")
        load = f'source "{script}"' if script else "__load_completion velmora || exit 3"
        program = f"""
source {BASH_COMPLETION}
{load}
COMP_LINE=$1; COMP_POINT=${{#COMP_LINE}}
shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
_velmora velmora "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
        out = self.shell("bash", "--norc", "--noprofile", "-c", program, "bash", line, *words).stdout
        return sorted(filter(None, out.splitlines()))


@unittest.skipUnless(shell_available("fish"), "fish is not installed")
class Fish(Completes, FoundWhenInstalled, ShellCase):
    script = "velmora.fish"

    def complete(self, line, script=None):
        load = f"source {script}; " if script else ""
        out = self.shell("fish", "-c", load + 'complete -C "$argv[1]"', line).stdout
        return sorted(candidate.split("\t")[0] for candidate in out.splitlines())


@unittest.skipUnless(shell_available("zsh"), "zsh is not installed")
class Zsh(Completes, ShellCase):
    script = "_velmora"
    # File names come from zsh's own _files, which needs the completion system
    # running at a terminal.
    unsupported = ("velmora record create --values @da",)

    def complete(self, line, script):
        """The script's own function run by zsh as the completion system would
        call it: `words` and `CURRENT` set, and `compadd` standing in for the
        builtin, offering the candidates that start with the current word."""
        program = f"""
compadd() {{
    [[ $1 == -- ]] && shift
    local candidate
    for candidate; do [[ $candidate == "$words[CURRENT]"* ]] && print -r -- $candidate; done
}}
words=("${{(@s: :)1}}"); CURRENT=$#words
source {script}
true
"""
        out = self.shell("zsh", "-f", "-c", program, "zsh", line).stdout
        return sorted(filter(None, out.splitlines()))

    def test_loads_under_compinit(self):
        program = f"""
fpath=({DOCS} $fpath)
autoload -Uz compinit && compinit -u -d "$HOME/.zcompdump"
autoload -Uz _velmora
(( $+functions[_velmora] )) || exit 3
[[ $_comps[velmora] == _velmora ]] || exit 4
"""
        proc = self.shell("zsh", "-f", "-c", program)
        self.assertEqual(proc.stderr, "")


if __name__ == "__main__":
    unittest.main()
