#!/usr/bin/env python3
"""100 sequential record listings through one velmora-mcp process against 100
runs of `velmora record list`, side by side, over the same stand-in service;
then what the tool list costs a host: the `tools` array of tools/list as
compact UTF-8 JSON, by start-up flags, beside the list of every tool that a
plain start gave before toolsets.

usage: mcp_bench.py BUILD_DIR
"""

import json
import os
import subprocess
import sys
import tempfile
import time

CALLS = 100
# A plain start listed all 47 tools in 36,642 bytes (2025-11-25), 1,228 bytes of instructions beside them.
BEFORE_TOOLS, BEFORE_BYTES = 47, 36642
PAIR = ("discover_operations", "call_operation")
KEY = "vel_1001_sandbox-demo-key_0123456789-abcdefghijKLMNO"
ORDERS = "1793000000000000001"


def start_sandbox(source):
    proc = subprocess.Popen([sys.executable, os.path.join(source, "sandbox", "server.py"), "--port", "0"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc, proc.stdout.readline().strip()[len("listening on "):]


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


def compact_bytes(value):
    return len(json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode())


def listing(build, env, args):
    """The tools and the instructions a server started with `args` offers."""
    messages = [{"jsonrpc": "2.0", "id": 0, "method": "initialize",
                 "params": {"protocolVersion": "2025-11-25", "capabilities": {},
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
    return (f"mcp: tools/list of a plain start {len(tools)} tools, {compact_bytes(tools)} bytes "
            f"(before: {BEFORE_TOOLS} tools, {BEFORE_BYTES} bytes; bound: 24 tools, {16 * 1024} bytes), "
            f"discovery pair {compact_bytes(pair)} bytes, instructions {len(instructions.encode())} bytes; "
            f"--read-only {len(reads)} tools, {compact_bytes(reads)} bytes; "
            f"--toolsets all {len(every)} tools, {compact_bytes(every)} bytes")


def main():
    build = sys.argv[1]
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    sandbox, base = start_sandbox(source)
    try:
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "VELMORA_API_URL": base, "VELMORA_API_KEY": KEY}
            cli_time, cli_answers = cli_runs(build, env)
            mcp_time, mcp_answers = mcp_calls(build, env)
            sizes = list_sizes(build, env)
    finally:
        sandbox.kill()
        sandbox.wait()
    if cli_answers != mcp_answers:
        sys.exit("mcp: the two answers differ")
    print(f"mcp: {CALLS} record_list calls through one velmora-mcp {mcp_time * 1000 / CALLS:.2f} ms/call, "
          f"{CALLS} runs of velmora record list {cli_time * 1000 / CALLS:.2f} ms/run, "
          f"ratio {mcp_time / cli_time:.2f} (target: clearly below 1)")
    print(sizes)


if __name__ == "__main__":
    main()
