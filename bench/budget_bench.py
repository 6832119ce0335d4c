#!/usr/bin/env python3
"""What the result budget of velmora-mcp costs and saves, against the stand-in
service: rows and bytes per default-budget result on the Orders table, the
walk of all 2,500 Orders rows by continuation, the peak memory of the server
for a 19 MiB answer and for `all: true` over 10,000 rows, with and without
--result-dir, and the CPU time of cutting one object of 10,000 wide members,
as an answer and as an error body. Given a second server (one without a
budget, or a build of an earlier commit), its figures are printed beside these.

usage: budget_bench.py VELMORA_MCP [BEFORE_VELMORA_MCP]
"""

import json
import os
import subprocess
import sys
import tempfile
import time
from sandbox_control import KEY, ORDERS, control, start_sandbox

INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}


def call(n, arguments, name="record_list"):
    return {"jsonrpc": "2.0", "id": n, "method": "tools/call", "params": {"name": name, "arguments": arguments}}


def timed_run(server, args, env, messages):
    """Runs a server over `messages` under /usr/bin/time: its answer lines, its peak RSS in bytes and
    the CPU seconds it took (user and system)."""
    with tempfile.NamedTemporaryFile("r") as report, tempfile.TemporaryFile() as out:
        subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name, server, *args], env=env, stdout=out,
                       stderr=subprocess.DEVNULL, input="".join(json.dumps(m) + "\n" for m in messages).encode(),
                       check=True)
        out.seek(0)
        lines = out.read().splitlines()
        peak, user, system = report.read().split()[-3:]
        return lines, int(peak) * 1024, float(user) + float(system)


def peak_run(server, args, env, messages):
    """Runs a server over `messages`: its answer lines and its peak RSS in bytes."""
    lines, peak, _ = timed_run(server, args, env, messages)
    return lines, peak


def mib(size):
    return f"{size / 2**20:.1f} MiB" if size >= 2**20 else f"{size / 1024:.0f} KiB"


def page_figures(server, env, base):
    control(base, "/__reset", {})
    lines, _ = peak_run(server, [], env, [INIT, call(1, {"tableId": ORDERS})])
    result = json.loads(lines[1])["result"]
    shown = len(result["structuredContent"]["data"]["rows"])
    text = len(result["content"][0]["text"].encode())
    return [("default record_list page", f"{len(lines[1])} bytes on the wire, text {text} bytes, {shown} rows shown, "
                                         f"{text / shown:.0f} bytes/row")]


def walk_figures(server, env, base):
    """Walks all Orders rows with all: true, following continuations, through one server."""
    control(base, "/__reset", {})
    proc = subprocess.Popen([server], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)

    def ask(message):
        proc.stdin.write(json.dumps(message).encode() + b"\n")
        proc.stdin.flush()
        return json.loads(proc.stdout.readline())

    ask(INIT)
    started = time.perf_counter()
    ids, calls, cursor = [], 0, None
    while True:
        calls += 1
        arguments = {"tableId": ORDERS, "all": True, **({"cursor": cursor} if cursor else {})}
        shown = ask(call(calls, arguments))["result"]["structuredContent"]
        ids += [row["id"] for row in shown["data"]["rows"]]
        cursor = (shown["meta"].get("cut") or {}).get("cursor")
        if cursor is None:
            break
    elapsed = time.perf_counter() - started
    proc.stdin.close()
    proc.wait()
    if len(ids) != 2500 or len(set(ids)) != 2500:
        sys.exit(f"budget: the walk showed {len(ids)} rows, {len(set(ids))} distinct")
    return [("all 2,500 Orders rows by continuation", f"{calls} calls, {elapsed * 1000:.0f} ms")]


def memory_figures(server, env, base, result_dir):
    """Peak memory; without `result_dir` the case with --result-dir is left out."""
    figures = []
    control(base, "/__reset", {})
    control(base, "/__script", [{"match": {"path": f"/open/v1/tables/{ORDERS}"}, "bodyBytes": 19 * 2**20}])
    lines, peak = peak_run(server, [], env, [INIT, call(1, {"id": ORDERS}, "table_get")])
    figures.append(("19 MiB answer (table_get)", f"result {mib(len(lines[1]))}, peak {mib(peak)}"))
    # 50 pages of 200 rows of about the width of an Orders row.
    pages = {"match": {"path": "/open/v1/tables/*"}, "pages": {"pages": 50, "rowsPerPage": 200, "rowBytes": 430},
             "times": -1}
    cases = [([], "without --result-dir")] + ([(["--result-dir", result_dir], "with --result-dir")] if result_dir else [])
    for args, what in cases:
        control(base, "/__reset", {})
        control(base, "/__script", [pages])
        lines, peak = peak_run(server, args, env, [INIT, call(1, {"tableId": ORDERS, "all": True})])
        figures.append((f"all: true over 10,000 rows {what}", f"result {mib(len(lines[1]))}, peak {mib(peak)}"))
    return figures


def wide_object(members, member_bytes):
    """An object of `members` members of about `member_bytes` bytes each as compact JSON, as JSON text."""
    fill = "x" * (member_bytes - len('"m00000":"",'))
    return "{" + ",".join(f'"m{n:05}":"{fill}"' for n in range(members)) + "}"


def object_figures(server, env, base):
    """CPU time and what is kept of an object of 10,000 members of 2,066 bytes (19.7 MiB) at the
    default budget, as the answer's data and as the details of a service failure."""
    wide = wide_object(10000, 2066)
    bodies = [("answer", 200, '{"code":"OK","success":true,"message":"ok","data":' + wide + "}"),
              ("error body", 422, '{"code":"VALIDATION_FAILED","success":false,"message":"bad","data":'
                                  '{"requestId":"req-1","details":' + wide + "}}")]
    found = []
    for what, status, body in bodies:
        control(base, "/__reset", {})
        control(base, "/__script", [{"match": {"path": f"/open/v1/tables/{ORDERS}"}, "status": status, "body": body}])
        lines, _, cpu = timed_run(server, [], env, [INIT, call(1, {"id": ORDERS}, "table_get")])
        shown = json.loads(lines[1])["result"]["structuredContent"]
        part = shown.get("data") if status == 200 else (shown.get("error") or {}).get("details")
        kept = "null" if part is None else f"{len(part)} members"
        left = [entry.get("path") for entry in shown["meta"]["cut"].get("leftOut", [])]
        found.append((f"19.7 MiB object of 10,000 members ({what})",
                      f"CPU {cpu:.2f} s, result {mib(len(lines[1]))}, kept {kept}, "
                      f"leftOut {len(left)} ({', '.join(left[:2])}{', ...' if len(left) > 2 else ''})"))
    return found


def figures(server, env, base, result_dir, walk):
    found = page_figures(server, env, base)
    if walk:
        found += walk_figures(server, env, base)
    return found + memory_figures(server, env, base, result_dir) + object_figures(server, env, base)


def main():
    servers = sys.argv[1:]
    if not 1 <= len(servers) <= 2:
        sys.exit(__doc__)
    sandbox, base = start_sandbox()
    try:
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ.get("PATH", ""), "HOME": home, "VELMORA_API_URL": base, "VELMORA_API_KEY": KEY}
            after = figures(servers[0], env, base, os.path.join(home, "results"), True)
            # An earlier server takes no --result-dir and cannot be walked by continuation.
            before = dict(figures(servers[1], env, base, None, False)) if len(servers) == 2 else {}
    finally:
        sandbox.kill()
        sandbox.wait()
    for name, text in after:
        print(f"budget: {name}: {text}" + (f"  | before: {before[name]}" if name in before else ""))


if __name__ == "__main__":
    main()
