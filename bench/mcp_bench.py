#!/usr/bin/env python3
"""100 sequential record listings through one velmora-mcp process against 100
runs of `velmora record list`, side by side, over the same stand-in service;
then what the tool list costs a host: the `tools` array of tools/list as
compact UTF-8 JSON, by start-up flags and by revision, beside the list of every
tool that a plain start gave before toolsets; then calls side by side: four
slow calls sent at once with the default limit and with --max-concurrent-calls
1, and the time a ping takes to be answered while a slow call runs. The peak
memory of large answers, one and many at once, is mcp_memory_bench.py's.

usage: mcp_bench.py BUILD_DIR
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from sandbox_control import KEY, ORDERS, control, start_sandbox

CALLS = 100
# A plain start listed all 47 tools in 36,642 bytes (2025-11-25), 1,228 bytes of instructions beside them.
BEFORE_TOOLS, BEFORE_BYTES = 47, 36642
# The default list by revision before what every listing shares moved into the instructions.
BEFORE_BY_REVISION = {"2025-03-26": 16590, "2025-06-18": 16590, "2025-11-25": 15849, "2026-07-28": 15849}
MODERN_META = {"io.modelcontextprotocol/protocolVersion": "2026-07-28",
               "io.modelcontextprotocol/clientCapabilities": {}}
PAIR = ("discover_operations", "call_operation")
SLOW_MS = 1000
# Before calls ran side by side (one after another, a ping behind the call),
# measured with this script on the last build before the change.
BEFORE_FOUR_CALLS_S, BEFORE_PING_MS = 4.0, 750


def cli_runs(build, env):
    answers = []
    started = time.perf_counter()
    for _ in range(CALLS):
        out = subprocess.run([os.path.join(build, "velmora"), "record", "list", "--table", ORDERS, "--limit", "20"],
                             env=env, capture_output=True, check=True).stdout
        answers.append(json.loads(out)["data"])
    return time.perf_counter() - started, answers


def mcp_calls(build, env):
    server = subprocess.Popen([os.path.join(build, "velmora-mcp")], env=env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def ask(message):
        server.stdin.write(json.dumps(message).encode() + b"\n")
        server.stdin.flush()
        return json.loads(server.stdout.readline())

    started = time.perf_counter()
    ask({"jsonrpc": "2.0", "id": 0, "method": "initialize",
         "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}})
    answers = []
    for i in range(CALLS):
        result = ask({"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
                      "params": {"name": "record_list", "arguments": {"tableId": ORDERS, "limit": 20}}})["result"]
        answers.append(result["structuredContent"]["data"])
    elapsed = time.perf_counter() - started
    server.stdin.close()
    server.wait()
    return elapsed, answers


class Server:
    """One velmora-mcp process in the stateless revision, spoken to by hand."""

    def __init__(self, build, env, *args):
        self.proc = subprocess.Popen([os.path.join(build, "velmora-mcp"), *args], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def send(self, ident, method, params=None):
        message = {"jsonrpc": "2.0", "id": ident, "method": method,
                   "params": {**(params or {}), "_meta": {"io.modelcontextprotocol/protocolVersion": "2026-07-28",
                                                         "io.modelcontextprotocol/clientCapabilities": {}}}}
        self.proc.stdin.write(json.dumps(message).encode() + b"\n")
        self.proc.stdin.flush()

    def recv(self):
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()
        self.proc.stdout.close()


def whoami(server, ident):
    server.send(ident, "tools/call", {"name": "auth_whoami", "arguments": {}})


def four_at_once(build, env, base, *args):
    """Seconds until four calls of SLOW_MS each, sent together, are answered."""
    control(base, "/__reset", {})
    control(base, "/__script", [{"match": {"path": "/open/v1/me"}, "delayMs": SLOW_MS, "times": 4}])
    server = Server(build, env, *args)
    started = time.perf_counter()
    for ident in range(4):
        whoami(server, ident)
    answers = [server.recv() for _ in range(4)]
    elapsed = time.perf_counter() - started
    server.close()
    if sorted(a["id"] for a in answers) != [0, 1, 2, 3] or not all("result" in a for a in answers):
        sys.exit("mcp: four calls at once were not each answered")
    return elapsed


def ping_behind_call(build, env, base):
    """The median milliseconds that five pings, sent 0.1 s apart from 0.1 s into
    a call of SLOW_MS, wait for their answers."""
    control(base, "/__reset", {})
    control(base, "/__script", [{"match": {"path": "/open/v1/me"}, "delayMs": SLOW_MS}])
    server = Server(build, env)
    whoami(server, "slow")
    sent = {}

    def pings():
        for ident in range(5):
            time.sleep(0.1)
            sent[ident] = time.perf_counter()
            server.send(ident, "ping")

    sender = threading.Thread(target=pings)
    sender.start()
    arrived = {}
    for _ in range(6):
        ident = server.recv()["id"]
        arrived[ident] = time.perf_counter()
    sender.join()
    server.close()
    if sorted(map(str, arrived)) != ["0", "1", "2", "3", "4", "slow"]:
        sys.exit("mcp: a ping or the call was not answered")
    return statistics.median(arrived[i] - sent[i] for i in range(5)) * 1000


def side_by_side(build, env, base):
    together = four_at_once(build, env, base)
    one_by_one = four_at_once(build, env, base, "--max-concurrent-calls", "1")
    ping = ping_behind_call(build, env, base)
    return (f"mcp: four {SLOW_MS / 1000:.0f} s calls sent together: {together:.2f} s side by side (default 4), "
            f"{one_by_one:.2f} s with --max-concurrent-calls 1 (before: {BEFORE_FOUR_CALLS_S:.1f} s); "
            f"a ping during a call answered in {ping:.1f} ms, median of 5 (before: {BEFORE_PING_MS} ms)")


def compact_bytes(value):
    return len(json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode())


def listing(build, env, args, version="2025-11-25"):
    """The tools and the instructions a server started with `args` offers in `version`."""
    if version == MODERN_META["io.modelcontextprotocol/protocolVersion"]:
        messages = [{"jsonrpc": "2.0", "id": 0, "method": "server/discover", "params": {"_meta": MODERN_META}},
                    {"jsonrpc": "2.0", "id": 1, "method": "tools/list", "params": {"_meta": MODERN_META}}]
    else:
        messages = [{"jsonrpc": "2.0", "id": 0, "method": "initialize",
                     "params": {"protocolVersion": version, "capabilities": {},
                                "clientInfo": {"name": "bench", "version": "1"}}},
                    {"jsonrpc": "2.0", "id": 1, "method": "tools/list"}]
    proc = subprocess.run([os.path.join(build, "velmora-mcp"), *args], env=env, capture_output=True, check=True,
                          input="".join(json.dumps(m) + "\n" for m in messages).encode())
    initialized, listed = (json.loads(line) for line in proc.stdout.splitlines())
    return listed["result"]["tools"], initialized["result"]["instructions"]


def list_sizes(build, env):
    tools, instructions = listing(build, env, [])
    pair = [tool for tool in tools if tool["name"] in PAIR]
    every, _ = listing(build, env, ["--toolsets", "all"])
    reads, _ = listing(build, env, ["--read-only"])
    revisions = ", ".join(f"{version} {compact_bytes(listing(build, env, [], version)[0])} (before: {before})"
                          for version, before in BEFORE_BY_REVISION.items())
    return (f"mcp: tools/list of a plain start {len(tools)} tools, {compact_bytes(tools)} bytes "
            f"(before: {BEFORE_TOOLS} tools, {BEFORE_BYTES} bytes; bound: 24 tools, {16 * 1024} bytes), "
            f"discovery pair {compact_bytes(pair)} bytes, instructions {len(instructions.encode())} bytes; "
            f"by revision: {revisions} bytes; "
            f"--read-only {len(reads)} tools, {compact_bytes(reads)} bytes; "
            f"--toolsets all {len(every)} tools, {compact_bytes(every)} bytes")


def main():
    build = sys.argv[1]
    sandbox, base = start_sandbox()
    try:
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "VELMORA_API_URL": base, "VELMORA_API_KEY": KEY}
            cli_time, cli_answers = cli_runs(build, env)
            mcp_time, mcp_answers = mcp_calls(build, env)
            sizes = list_sizes(build, env)
            concurrency = side_by_side(build, env, base)
    finally:
        sandbox.kill()
        sandbox.wait()
    if cli_answers != mcp_answers:
        sys.exit("mcp: the two answers differ")
    print(f"mcp: {CALLS} record_list calls through one velmora-mcp {mcp_time * 1000 / CALLS:.2f} ms/call, "
          f"{CALLS} runs of velmora record list {cli_time * 1000 / CALLS:.2f} ms/run, "
          f"ratio {mcp_time / cli_time:.2f} (target: clearly below 1)")
    print(sizes)
    print(concurrency)


if __name__ == "__main__":
    main()
