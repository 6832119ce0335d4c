"""What agents see, kept as files under review: the tool lists velmora-mcp
offers and the catalog `velmora schema --json` prints.

Each file holds the program's own output, indented for reading in a diff: only
white space between tokens is added, every string and number keeps the exact
text the program wrote, so removing that white space gives back its bytes.

    golden_files.py            compare the programs' output with the files
    golden_files.py --write    rewrite the files from the programs' output

The binaries are VELMORA_BIN and VELMORA_MCP_BIN (default: the Release build/).
"""

import difflib
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "..", "build")
BIN = os.environ.get("VELMORA_BIN") or os.path.join(BUILD, "velmora")
MCP_BIN = os.environ.get("VELMORA_MCP_BIN") or os.path.join(BUILD, "velmora-mcp")
REGENERATE = "make golden"
DIFF_LINES = 60

HANDSHAKE = [
    {"jsonrpc": "2.0", "id": 0, "method": "initialize",
     "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                "clientInfo": {"name": "golden-files", "version": "1"}}},
    {"jsonrpc": "2.0", "method": "notifications/initialized"},
    {"jsonrpc": "2.0", "id": 1, "method": "tools/list"},
]

TOOL_LISTS = [
    ("tools-list-default.json", []),
    ("tools-list-read-only.json", ["--read-only"]),
    ("tools-list-all.json", ["--toolsets", "all"]),
]

CLOSERS = {"{": "}", "[": "]"}


def indented(text):
    """The one compact JSON value in `text`, indented two spaces a level.
    White space outside strings is refused, so the file shows every byte."""
    json.loads(text)
    out = []
    depth = 0
    i = 0
    while i < len(text):
        c = text[i]
        if c == '"':
            end = i + 1
            while text[end] != '"':
                end += 2 if text[end] == "\\" else 1
            out.append(text[i:end + 1])
            i = end + 1
            continue
        if c in CLOSERS and text[i + 1] == CLOSERS[c]:
            out.append(c + CLOSERS[c])
            i += 2
            continue
        if c in CLOSERS:
            depth += 1
            out.append(c + "\n" + "  " * depth)
        elif c in "}]":
            depth -= 1
            out.append("\n" + "  " * depth + c)
        elif c == ",":
            out.append(",\n" + "  " * depth)
        elif c == ":":
            out.append(": ")
        elif c in " \t\r\n":
            raise ValueError("white space outside a string at byte %d" % i)
        else:
            out.append(c)
        i += 1
    return "".join(out) + "\n"


def single_line(stdout, what):
    if not stdout.endswith("\n") or stdout.count("\n") != 1:
        raise ValueError("%s: expected one line on standard output, got %r" % (what, stdout[:200]))
    return stdout[:-1]


def run(argv, env, stdin=""):
    proc = subprocess.run(argv, input=stdin, capture_output=True, text=True, env=env, timeout=60)
    if proc.returncode != 0:
        raise RuntimeError("%s exited %d: %s" % (" ".join(argv), proc.returncode, proc.stderr))
    return proc.stdout


def tools_list(args, env):
    stdin = "".join(json.dumps(m) + "\n" for m in HANDSHAKE)
    lines = run([MCP_BIN, *args], env, stdin).splitlines()
    answers = [line for line in lines if json.loads(line).get("id") == 1]
    if len(answers) != 1:
        raise ValueError("velmora-mcp %s: expected one answer to tools/list, got %r" % (args, lines))
    return answers[0]


def current_files():
    """File name -> indented output, run in a fresh home with no credential
    and none of the caller's velmora settings."""
    with tempfile.TemporaryDirectory(prefix="velmora-golden-") as home:
        env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        files = {name: indented(tools_list(args, env)) for name, args in TOOL_LISTS}
        schema = run([BIN, "schema", "--json"], env)
        files["schema.json"] = indented(single_line(schema, "velmora schema --json"))
    return files


def read(directory, name):
    try:
        with open(os.path.join(directory, name), encoding="utf-8", newline="") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def check(files, directory=HERE):
    differing = 0
    for name, now in files.items():
        kept = read(directory, name)
        if kept == now:
            continue
        differing += 1
        diff = list(difflib.unified_diff(kept.splitlines(), now.splitlines(), "tests/golden/" + name,
                                         "now", lineterm=""))
        print("\n".join(diff[:DIFF_LINES]))
        if len(diff) > DIFF_LINES:
            print("... %d more lines of diff" % (len(diff) - DIFF_LINES))
    if differing:
        print("%d golden file(s) differ from what the programs print now; if the change is meant, "
              "run `%s` and commit tests/golden/." % (differing, REGENERATE))
        return 1
    print("%d golden files match" % len(files))
    return 0


def write(files, directory=HERE):
    for name, now in files.items():
        with open(os.path.join(directory, name), "w", encoding="utf-8", newline="") as f:
            f.write(now)
        print("wrote tests/golden/" + name)
    return 0


def main(argv):
    if argv not in ([], ["--write"]):
        print(__doc__, file=sys.stderr)
        return 2
    files = current_files()
    return write(files) if argv else check(files)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
