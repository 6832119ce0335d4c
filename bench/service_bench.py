#!/usr/bin/env python3
"""velmora record list against plain curl over the same local answers, in one
run: on one 19.5 MiB answer, the CPU and wall time of `--output json` against
the bare transfer (`curl -o /dev/null`) and against curl | jq, and the CPU
time of the other output formats against json; the peak memory against the
answer at 2, 19.5 and 100 MiB; then --all over 100 pages against a loop of
curl requests. Ratios are medians over paired runs taken in turn (A B A B), so
that the load of a shared machine falls on both alike. Given an earlier
velmora (--before), it runs in the same rounds and its figures are printed
beside these.

usage: service_bench.py VELMORA [--before VELMORA] [--runs N]
"""

import argparse
import http.server
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass

from record_answers import RESPONSE_LIMIT, envelope, listing_of_size, record

KEY = "vel_1001_" + "A" * 43
PAGES, PAGE_ROWS = 100, 100
MAIN = "19.5"
# The answers by the name their URL carries, in MiB; "small" is the yardstick
# of the peak memory that does not depend on the answer.
SIZES = {"small": 4 / 1024, "2": 2, MAIN: 19.5, "100": 100}
FORMAT_TARGETS = {"ndjson": 1.2, "csv": 1.2, "table": 1.5}


def serve(answers, pages):
    """Answers any POST under /api/<size>/ with that answer, and under /api/pages/
    with the page its cursor names."""
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")) or 0)
            name = self.path.split("/")[2]
            answer = pages[json.loads(body or b"{}").get("cursor")] if name == "pages" else answers[name]
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            try:
                self.wfile.write(answer)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True  # a client that refuses an answer too large

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def paged_answers():
    rows = [record(i) for i in range(PAGES * PAGE_ROWS)]
    return {(f"c{p}" if p else None): envelope({"rows": rows[p * PAGE_ROWS:(p + 1) * PAGE_ROWS],
                                                "nextCursor": f"c{p + 1}" if p + 1 < PAGES else None})
            for p in range(PAGES)}


@dataclass
class Run:
    wall: float
    cpu: float
    peak: int
    status: int
    stderr: bytes


def run(command, env):
    """One run under /usr/bin/time, which reads the peak memory: in this process's
    own accounting a child started from this large Python process counts the
    parent's pages in its peak. The CPU time is that accounting's difference:
    user and system time of every process of the run."""
    with tempfile.NamedTemporaryFile("r") as report, tempfile.TemporaryFile() as err:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *command], env=env,
                                stdout=subprocess.DEVNULL, stderr=err).returncode
        wall = time.perf_counter() - started
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        err.seek(0)
        cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
        return Run(wall, cpu, int(report.read().split()[-1]) * 1024, status, err.read())


def rounds(commands, count, may_fail=()):
    """Runs every command `count` times, in turn, after one round that is not counted.
    Every other round runs them in reverse (A B B A), so that no command always
    follows the same one and inherits what it leaves behind."""
    runs = {name: [] for name in commands}
    names = list(commands)
    for n in range(count + 1):
        for name in names if n % 2 else reversed(names):
            command, env = commands[name]
            done = run(command, env)
            if done.status != 0 and name not in may_fail:
                sys.exit(f"records: failed ({done.status}): {command}\n{done.stderr.decode(errors='replace')}")
            if n:
                runs[name].append(done)
    return runs


def paired(runs, over, measure):
    """The median, pair by pair, of `measure` of one command's runs over another's."""
    return statistics.median(measure(a) / measure(b) for a, b in zip(runs, over))


def median(runs, measure):
    return statistics.median(measure(r) for r in runs)


def mib(size):
    return f"{size / 2**20:.1f} MiB" if size >= 2**20 else f"{size / 1024:.0f} KiB"


def show(figure, values, target=None, met=None):
    """One line: the figure now (against its target) and each earlier velmora's beside it."""
    now, *before = values
    verdict = f" (target {target}: {'met' if met else 'NOT met'})" if target else ""
    print(f"records: {figure}: {now}{verdict}" + "".join(f" | before: {b}" for b in before))


class Bench:
    def __init__(self, versions, env, base, sizes, runs):
        self.versions, self.env, self.base, self.sizes, self.runs = versions, env, base, sizes, runs

    def velmora(self, label, answer, *args):
        env = dict(self.env, VELMORA_API_URL=f"{self.base}/{answer}")
        return [self.versions[label], "record", "list", "--table", "1", *args], env

    def curl(self, answer):
        return ["curl", "-s", "-X", "POST", "-H", f"Authorization: Bearer {KEY}", "-H",
                "Content-Type: application/json", "-d", '{"limit":100}', f"{self.base}/{answer}/x"]

    def against_curl(self):
        """json on the main answer against the bare transfer and against curl | jq."""
        request = " ".join(f"'{word}'" for word in self.curl(MAIN))
        commands = {"curl": (self.curl(MAIN) + ["-o", "/dev/null"], self.env),
                    "jq": (["sh", "-c", f"{request} | jq -c .data >/dev/null"], self.env)}
        commands.update({label: self.velmora(label, MAIN, "--output", "json") for label in self.versions})
        runs = rounds(commands, self.runs)
        for what, measure in (("CPU", lambda r: r.cpu), ("wall", lambda r: r.wall)):
            ratios = [paired(runs[label], runs["curl"], measure) for label in self.versions]
            show(f"json, {what} against curl -o /dev/null",
                 [f"{ratio:.2f}x (velmora {median(runs[label], measure) * 1000:.0f} ms, "
                  f"curl {median(runs['curl'], measure) * 1000:.0f} ms)" for ratio, label in zip(ratios, self.versions)],
                 "<= 1.5x", ratios[0] <= 1.5)
        faster = [paired(runs["jq"], runs[label], lambda r: r.wall) for label in self.versions]
        show("json, wall speed-up over curl | jq -c .data", [f"{ratio:.1f}x" for ratio in faster], ">= 6x",
             faster[0] >= 6)
        return {label: runs[label] for label in self.versions}

    def peaks(self, main_runs):
        """Peak memory against the answer at each size; the small answer's peak is the floor."""
        commands = {(label, answer): self.velmora(label, answer, "--output", "json")
                    for answer in SIZES if answer != MAIN for label in self.versions}
        runs = rounds(commands, max(3, self.runs // 3), may_fail=commands)
        runs.update({(label, MAIN): main_runs[label] for label in self.versions})
        for answer in SIZES:
            if answer == "small":
                continue
            size = self.sizes[answer]
            texts, ratios = [], []
            for label in self.versions:
                peak = median(runs[(label, answer)], lambda r: r.peak)
                floor = median(runs[(label, "small")], lambda r: r.peak)
                texts.append(self.peak_text(runs[(label, answer)], peak, floor, size, self.sizes["small"]))
                ratios.append(peak / size)
            refused = size > RESPONSE_LIMIT
            show(f"json, peak memory at a {mib(size)} answer", texts,
                 None if refused else "<= 1.25x the answer", ratios[0] <= 1.25)

    @staticmethod
    def peak_text(runs, peak, floor, size, small):
        text = f"{mib(peak)} = {peak / size:.2f}x the answer ({mib(peak - floor)} above a {mib(small)} answer's)"
        failed = next((r for r in runs if r.status != 0), None)
        if failed is None:
            return text
        try:
            code = json.loads(failed.stderr.splitlines()[-1])["error"]["code"]
        except (ValueError, IndexError, KeyError, TypeError):
            code = "no failure line on stderr"
        return f"refused, beyond the client's response limit ({code}, exit {failed.status}); peak {mib(peak)}"

    def formats(self):
        """CPU time of each output format against json, paired within each round."""
        commands = {(label, output): self.velmora(label, MAIN, "--output", output)
                    for label in self.versions for output in ["json", *FORMAT_TARGETS]}
        runs = rounds(commands, self.runs)
        for output, target in FORMAT_TARGETS.items():
            ratios = [paired(runs[(label, output)], runs[(label, "json")], lambda r: r.cpu) for label in self.versions]
            show(f"{output}, CPU against json", [f"{ratio:.2f}x" for ratio in ratios], f"<= {target}x",
                 ratios[0] <= target)

    def all_pages(self):
        """--all over PAGES pages against a loop of curl requests, one per page."""
        loop = "; ".join(
            f"curl -s -X POST -H 'Authorization: Bearer {KEY}' -d '{{\"limit\":100"
            + (f",\"cursor\":\"c{p}\"" if p else "") + f"}}' {self.base}/pages/x > /dev/null"
            for p in range(PAGES))
        commands = {"loop": (["sh", "-c", loop], self.env)}
        commands.update({label: self.velmora(label, "pages", "--all") for label in self.versions})
        runs = rounds(commands, max(3, self.runs // 2))
        ratios = [paired(runs[label], runs["loop"], lambda r: r.wall) for label in self.versions]
        show(f"--all over {PAGES * PAGE_ROWS} rows in {PAGES} pages, wall against a loop of curl requests",
             [f"{ratio:.2f}x ({median(runs[label], lambda r: r.wall) * 1000:.0f} ms)"
              for ratio, label in zip(ratios, self.versions)], "<= 1.5x", ratios[0] <= 1.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velmora")
    parser.add_argument("--before", help="an earlier velmora, run in the same rounds")
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    if not shutil.which("jq"):
        sys.exit("jq is needed for the comparison")
    built = {name: listing_of_size(int(mib_ * 2**20)) for name, mib_ in SIZES.items()}
    server = serve({name: answer for name, (answer, _) in built.items()}, paged_answers())
    home = tempfile.mkdtemp(prefix="velmora-bench-")
    env = dict(os.environ, HOME=home, VELMORA_API_KEY=KEY)
    for name in ("VELMORA_ACCESS_TOKEN", "VELMORA_CONFIG_DIR", "XDG_CONFIG_HOME", "VELMORA_API_URL"):
        env.pop(name, None)
    versions = {"now": args.velmora, **({"before": args.before} if args.before else {})}
    sizes = {name: len(answer) for name, (answer, _) in built.items()}
    print(f"records: answers of {', '.join(f'{mib(size)} ({built[n][1]} rows)' for n, size in sizes.items())}; "
          f"medians of {args.runs} paired runs" + (f"; before: {args.before}" if args.before else ""))
    bench = Bench(versions, env, f"http://127.0.0.1:{server.server_address[1]}/api", sizes, args.runs)
    main_runs = bench.against_curl()
    bench.peaks(main_runs)
    bench.formats()
    bench.all_pages()
    server.shutdown()
    shutil.rmtree(home, True)


if __name__ == "__main__":
    main()
