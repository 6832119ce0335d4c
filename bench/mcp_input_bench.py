#!/usr/bin/env python3
"""velmora-mcp's input while a call runs, over real pipes against the stand-in
service: the peak memory of a flood of notifications written behind a slow
call, and the CPU time of queued requests and of cancellations for ids nobody
sent. Prints one line per run: peak RSS (VmHWM) and user+sys CPU time of the
server process.

usage: mcp_input_bench.py BUILD_DIR [flood [MIB [LINE_BYTES]] | cancel [REQUESTS [CANCELS]]]...
       without runs: flood 100 80, flood 300 80, flood 100, flood 300, cancel 10000 0, cancel 10000 2000
"""

import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from sandbox_control import KEY, control, start_sandbox

SLOW_MS = 8000


def line(message):
    return json.dumps(message).encode() + b"\n"


def peak_rss(pid):
    with open(f"/proc/{pid}/status") as status:
        for entry in status:
            if entry.startswith("VmHWM:"):
                return int(entry.split()[1]) * 1024
    return 0


def serve(build, env, base, body, last_id):
    """Runs one server: a handshake, a call slowed to SLOW_MS, then `body`
    written from a thread, then a ping answered last. Returns (seconds, peak
    RSS bytes, CPU seconds, answers)."""
    control(base, "/__reset", {})
    control(base, "/__script", [{"delayMs": SLOW_MS}])
    server = subprocess.Popen([os.path.join(build, "velmora-mcp")], env=env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    answers = []
    done = threading.Event()

    def read():
        for raw in server.stdout:
            answers.append(json.loads(raw))
            if answers[-1].get("id") == last_id:
                done.set()
        done.set()

    threading.Thread(target=read, daemon=True).start()
    started = time.perf_counter()

    def write():
        server.stdin.write(line({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {
            "protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}))
        server.stdin.write(line({"jsonrpc": "2.0", "method": "notifications/initialized"}))
        server.stdin.write(line({"jsonrpc": "2.0", "id": "slow", "method": "tools/call",
                                 "params": {"name": "auth_whoami", "arguments": {}}}))
        server.stdin.flush()
        for chunk in body:
            server.stdin.write(chunk)
        server.stdin.write(line({"jsonrpc": "2.0", "id": last_id, "method": "ping"}))
        server.stdin.flush()

    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    done.wait()
    elapsed = time.perf_counter() - started
    peak = peak_rss(server.pid)
    writer.join()
    server.stdin.close()
    _, status, usage = os.wait4(server.pid, 0)
    server.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, peak, usage.ru_utime + usage.ru_stime, answers


def flood(build, env, base, mib, line_bytes):
    pad = max(0, line_bytes - 80)
    note = line({"jsonrpc": "2.0", "method": "notifications/progress",
                 "params": {"progressToken": "t", "progress": 1, "pad": "x" * pad}})
    count = mib * 1024 * 1024 // len(note)
    # Written in pieces of about a megabyte, so that the client is no bottleneck.
    per_piece = max(1, (1024 * 1024) // len(note))
    pieces = [note * per_piece] * (count // per_piece) + [note * (count % per_piece)]
    elapsed, peak, cpu, answers = serve(build, env, base, pieces, "last")
    ids = [a.get("id") for a in answers]
    assert ids == [0, "slow", "last"], ids
    print(f"flood {mib} MiB of {len(note)}-byte notifications behind a {SLOW_MS} ms call: "
          f"peak RSS {peak / 1048576:.1f} MiB, CPU {cpu:.2f} s, {elapsed:.1f} s in all")


def cancel(build, env, base, requests, cancels):
    body = [b"".join(line({"jsonrpc": "2.0", "id": i, "method": "ping"}) for i in range(1, requests + 1))]
    body.append(b"".join(line({"jsonrpc": "2.0", "method": "notifications/cancelled",
                               "params": {"requestId": f"unknown-{i}"}}) for i in range(cancels)))
    elapsed, peak, cpu, answers = serve(build, env, base, body, "last")
    ids = [a.get("id") for a in answers]
    assert ids == [0, "slow"] + list(range(1, requests + 1)) + ["last"], ids[:5]
    print(f"cancel: {requests} queued pings and {cancels} cancellations of unknown ids behind a {SLOW_MS} ms call: "
          f"CPU {cpu:.2f} s, peak RSS {peak / 1048576:.1f} MiB, {elapsed:.1f} s in all")


def main():
    build = sys.argv[1]
    runs = sys.argv[2:] or ("flood 100 80 flood 300 80 flood 100 flood 300 cancel 10000 0 cancel 10000 2000").split()
    sandbox, base = start_sandbox()
    try:
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "VELMORA_CONFIG_DIR": home,
                   "VELMORA_API_URL": base, "VELMORA_API_KEY": KEY}
            if "ASAN_OPTIONS" in os.environ:
                env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"]
            defaults = {"flood": [100, 64 * 1024], "cancel": [10000, 2000]}
            runs_of = {"flood": flood, "cancel": cancel}
            i = 0
            while i < len(runs):
                kind, numbers = runs[i], []
                if kind not in runs_of:
                    sys.exit(f"unknown run {kind}")
                i += 1
                while i < len(runs) and runs[i].isdigit():
                    numbers.append(int(runs[i]))
                    i += 1
                runs_of[kind](build, env, base, *(numbers + defaults[kind][len(numbers):]))
    finally:
        sandbox.kill()
        sandbox.wait()


if __name__ == "__main__":
    main()
