#!/usr/bin/env python3
"""The peak memory of the whole velmora-mcp process (VmHWM) when record_list
calls get a service answer of a 20 MiB record listing, at the default result
budget: one call, 4 and 16 calls at once (--max-concurrent-calls 16), and one
call with --result-dir, above the idle server. Each figure is the median of a
few servers. Given an earlier build directory, its velmora-mcp is measured
alike and printed beside.

usage: mcp_memory_bench.py BUILD_DIR [BEFORE_BUILD_DIR] [--runs N]
"""

import argparse
import json
import os
import statistics
import subprocess
import tempfile

from record_answers import RESPONSE_LIMIT, listing_of_size
from sandbox_control import KEY, ORDERS, control, start_sandbox

# Every answer waits this long, so that calls sent together hold their answers at once.
HOLD_MS = 500


def vm_hwm(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:"))


class Server:
    """One velmora-mcp after its handshake; `idle` is its peak memory then."""

    def __init__(self, binary, env, args):
        self.proc = subprocess.Popen([binary, *args], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.send({"jsonrpc": "2.0", "id": "init", "method": "initialize",
                   "params": {"protocolVersion": "2025-11-25", "capabilities": {},
                              "clientInfo": {"name": "bench", "version": "1"}}})
        self.recv()
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        self.idle = vm_hwm(self.proc.pid)

    def send(self, message):
        self.proc.stdin.write(json.dumps(message).encode() + b"\n")
        self.proc.stdin.flush()

    def recv(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError(f"velmora-mcp ended (exit {self.proc.wait()})")
        return json.loads(line)

    def calls(self, count):
        """Sends `count` record_list calls together; the peak memory once all are answered."""
        for ident in range(count):
            self.send({"jsonrpc": "2.0", "id": ident, "method": "tools/call",
                       "params": {"name": "record_list", "arguments": {"tableId": ORDERS}}})
        for _ in range(count):
            answer = self.recv()
            if "result" not in answer or answer["result"].get("isError"):
                raise RuntimeError(f"a call failed: {json.dumps(answer)[:300]}")
        return vm_hwm(self.proc.pid)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()
        self.proc.stdout.close()


def measure(binary, env, args, count, runs):
    """Median peak and median peak above the idle server, over `runs` servers."""
    peaks, above = [], []
    for _ in range(runs):
        server = Server(binary, env, args)
        try:
            peak = server.calls(count)
        finally:
            server.close()
        peaks.append(peak)
        above.append(peak - server.idle)
    return statistics.median(peaks), statistics.median(above)


def mib(size):
    return f"{size / 2**20:.1f} MiB"


def verdict(value, bound, target):
    return f" (target {target}: {'met' if value <= bound else 'NOT met'})"


def figures(binary, env, answer_size, runs):
    """(figure, value, verdict) for one velmora-mcp."""
    found = []
    for count, bound in ((1, 24), (4, None), (16, 64)):
        peak, _ = measure(binary, env, [] if count == 1 else ["--max-concurrent-calls", "16"], count, runs)
        name = "one record_list call" if count == 1 else f"{count} record_list calls at once"
        judged = verdict(peak / 2**20, bound, f"<= {bound} MiB") if bound else ""
        found.append((f"{name}, peak", mib(peak), judged))
    with tempfile.TemporaryDirectory() as results:
        peak, above = measure(binary, env, ["--result-dir", results], 1, runs)
    found.append(("one record_list call with --result-dir, peak above the idle server",
                  f"{mib(above)} = {above / answer_size:.2f}x the answer (peak {mib(peak)})",
                  verdict(above / answer_size, 1.25, "<= 1.25x the answer")))
    return found


def safe_figures(binary, env, answer_size, runs):
    try:
        return figures(binary, env, answer_size, runs)
    except (RuntimeError, OSError) as failure:
        return [("failed", str(failure), "")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("before", nargs="?")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    answer, rows = listing_of_size(RESPONSE_LIMIT)
    sandbox, base = start_sandbox()
    try:
        control(base, "/__reset", {})
        control(base, "/__script", [{"match": {"path": "/open/v1/tables/*"}, "body": answer.decode(),
                                     "delayMs": HOLD_MS, "times": -1}])
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "VELMORA_API_URL": base, "VELMORA_API_KEY": KEY}
            now = safe_figures(os.path.join(args.build, "velmora-mcp"), env, len(answer), args.runs)
            before = dict((name, text) for name, text, _ in safe_figures(
                os.path.join(args.before, "velmora-mcp"), env, len(answer), args.runs)) if args.before else {}
    finally:
        sandbox.kill()
        sandbox.wait()
    print(f"mcp memory: answers of {mib(len(answer))} ({rows} rows), default budget, "
          f"median of {args.runs} servers, whole process (VmHWM)")
    for name, text, judged in now:
        beside = f" | before: {before[name]}" if name in before else ""
        beside += f" | before: failed: {before['failed']}" if "failed" in before else ""
        print(f"mcp memory: {name}: {text}{judged}{beside}")


if __name__ == "__main__":
    main()
