#!/usr/bin/env python3
"""Checks the rooms of src/ against each other.

The platform layer includes only itself; the system layer the platform and
itself; the command line and the MCP server the layers below and themselves,
never each other; the generators may read all of them. Within a room no two
files include each other, directly or round about, so that each can be read
and changed bottom-up. Every file of the platform layer declares its names
inside `namespace platform`.
"""
import os
import re
import sys

SOURCE = os.environ.get("VELMORA_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
SRC = os.path.join(SOURCE, "src")
ALLOWED = {
    "platform": {"platform"},
    "system": {"platform", "system"},
    "cli": {"platform", "system", "cli"},
    "mcp": {"platform", "system", "mcp"},
    "docs": {"platform", "system", "cli", "mcp", "docs"},
}
INCLUDE = re.compile(r'^#include "([a-z_]+)/([a-z_0-9]+)\.h"', re.M)
NAMESPACE = re.compile(r"namespace platform(::[a-z_0-9]+)? \{")


def room_files():
    for room in sorted(ALLOWED):
        for name in sorted(os.listdir(os.path.join(SRC, room))):
            if name.endswith((".h", ".cc")):
                yield room, name


def main():
    faults = []
    # Module "room/stem" (stem.h and stem.cc) to the modules it includes.
    graph = {}
    for room, name in room_files():
        with open(os.path.join(SRC, room, name), encoding="utf-8") as f:
            text = f.read()
        module = room + "/" + name.rsplit(".", 1)[0]
        for included_room, stem in INCLUDE.findall(text):
            if included_room not in ALLOWED[room]:
                faults.append(f"src/{room}/{name} includes {included_room}/{stem}.h")
            target = included_room + "/" + stem
            if target != module:
                graph.setdefault(module, set()).add(target)
    for room in ALLOWED:
        faults += cycles(graph, room + "/")
    faults += outside_platform_namespace()
    for fault in faults:
        print(fault)
    print(f"{0 if faults else 1} passed, {1 if faults else 0} failed")
    return 1 if faults else 0


def outside_platform_namespace():
    """Files of the platform layer whose code is not all inside `namespace platform`."""
    found = []
    for room, name in room_files():
        if room != "platform":
            continue
        with open(os.path.join(SRC, room, name), encoding="utf-8") as f:
            code = [l for l in f.read().splitlines() if l and not l.startswith(("#", "//", "extern "))]
        if not code or not NAMESPACE.fullmatch(code[0]) or not code[-1].startswith("}  // namespace platform"):
            found.append(f"src/platform/{name} declares names outside namespace platform")
    return found


def cycles(graph, prefix):
    found = []
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if not nxt.startswith(prefix):
                continue
            if state.get(nxt) == "open":
                found.append("include cycle: " + " -> ".join(path[path.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = "done"

    for node in sorted(graph):
        if node.startswith(prefix) and node not in state:
            visit(node, [node])
    return found


if __name__ == "__main__":
    sys.exit(main())
