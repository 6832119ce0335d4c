"""velmora-mcp's input over real pipes: what it holds while calls wait, what a
cancellation does to what waits, and lines that are not UTF-8 text."""

import json
import os
import threading
import time
import unittest

from sandbox_support import ORDERS, SandboxTestCase
from test_mcp_protocol import PARSE_ERROR, INVALID_REQUEST, McpTestCase, initialize, request

MIB = 1024 * 1024
# Far more than the server may hold, yet quick to push through a sanitizer
# build.
FLOOD_BYTES = 100 * MIB
# What a flood may add to the server's peak memory: the queue's 16 MiB, the
# line being read and the one being handled, and room for a sanitizer's
# bookkeeping. A queue bounded by its count alone would hold 64 MiB of the
# lines below; one without a bound all of them.
PEAK_GROWTH_LIMIT = 40 * MIB
# ThreadSanitizer keeps a shadow of about four bytes for every byte the server
# touches, so that the bound there is five times as high: still far below
# what an unbounded queue would hold.
if os.environ.get("VELMORA_TSAN"):
    PEAK_GROWTH_LIMIT *= 5
# Behind waiting calls and a full queue the writer can be ahead by the
# thousand calls that wait, the queue's thousand messages and what the pipe
# and the reader hold: a few thousand short lines.
HELD_BACK_LINES = 20000
SLOW_MS = 5000


def line(message):
    return json.dumps(message, ensure_ascii=False).encode() + b"\n"


def slow_call(ident):
    return request(ident, "tools/call", {"name": "auth_whoami", "arguments": {}})


def quick_call(ident, limit):
    """A call that reaches the service, told apart there by its limit."""
    return request(ident, "tools/call", {"name": "record_list", "arguments": {"tableId": ORDERS, "limit": limit}})


def cancel(ident):
    return {"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": ident}}


def memory(pid, name):
    """VmRSS or VmHWM (the peak) of a process, in bytes."""
    with open(f"/proc/{pid}/status") as status:
        for entry in status:
            if entry.startswith(name + ":"):
                return int(entry.split()[1]) * 1024
    raise AssertionError(f"no {name} in /proc/{pid}/status")


class Writer(threading.Thread):
    """Writes lines to the server on its own, since a full pipe blocks; counts
    the lines handed over so far."""

    def __init__(self, server, lines):
        super().__init__(daemon=True)
        self.stdin = server.proc.stdin
        self.lines = lines
        self.written = 0

    def run(self):
        for raw in self.lines:
            self.stdin.write(raw)
            self.written += 1
        self.stdin.flush()


class McpInputTestCase(SandboxTestCase, McpTestCase):
    def start_initialized(self, *args):
        server = self.start(*args)
        self.assertIn("result", server.ask(initialize("2025-11-25")))
        server.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        return server

    def answers_until(self, server, last):
        """The ids answered, in order, up to the answer to `last`."""
        ids = []
        while not ids or ids[-1] != last:
            ids.append(server.recv()["id"])
        return ids

    def limits_sent(self):
        return [json.loads(r["body"])["limit"] for r in self.sandbox.requests() if "/records" in r["path"]]


class QueueBoundTest(McpInputTestCase):
    def test_a_flood_behind_a_slow_call_stays_out_of_memory_and_is_all_handled(self):
        # A sanitizer build keeps freed memory aside for a while; here that
        # would hide what the server itself holds.
        self.env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=1"]))
        server = self.start_initialized()
        before = memory(server.proc.pid, "VmRSS")
        self.sandbox.script({"delayMs": SLOW_MS})
        note = line({"jsonrpc": "2.0", "method": "notifications/progress",
                     "params": {"progressToken": "t", "progress": 1, "pad": "x" * (64 * 1024)}})
        flood = [line(slow_call("slow"))] + [note] * (FLOOD_BYTES // len(note)) + [line(request("after", "ping"))]
        writer = Writer(server, flood)
        writer.start()
        # The ping is answered as soon as it is read, whether the call still runs or not.
        self.assertEqual(sorted([server.recv()["id"], server.recv()["id"]]), ["after", "slow"])
        writer.join(timeout=30)
        growth = memory(server.proc.pid, "VmHWM") - before
        self.assertLess(growth, PEAK_GROWTH_LIMIT, f"the flood added {growth / MIB:.1f} MiB")
        self.assertEqual(server.close(), 0)

    def test_waiting_calls_and_a_full_queue_hold_the_writer_back_and_nothing_is_dropped(self):
        # Short calls, all waiting behind the slow one: a bound on bytes alone
        # would take them all. They fail before anything is sent.
        server = self.start_initialized("--max-concurrent-calls", "1")
        self.sandbox.script({"delayMs": SLOW_MS})
        pings = [line(request(f"ping-{i}", "ping")) for i in range(5)]
        calls = [line(request(i, "tools/call", {"name": "nope"})) for i in range(30000)]
        writer = Writer(server, [line(slow_call("slow"))] + pings + calls + pings + [line(request("end", "ping"))])
        writer.start()
        # Wait until the writer stops moving, the slow call still running.
        written = -1
        while written != writer.written or written == 0:
            written = writer.written
            time.sleep(0.5)
        self.assertEqual(self.answers_until(server, "ping-4"), [f"ping-{i}" for i in range(5)])
        self.assertTrue(server.lines.empty(), "the slow call ended before the writer was held back")
        self.assertLess(written, HELD_BACK_LINES)
        answered = self.answers_until(server, "slow")
        while len(answered) < 1 + 30000 + 6:
            answered.append(server.recv()["id"])
        # The calls in the order they came, each once; the pings as they were read.
        self.assertEqual([ident for ident in answered if isinstance(ident, int)], list(range(30000)))
        self.assertEqual(sorted(map(str, answered)), sorted(map(str, ["slow", "end"] + list(range(30000))
                                                               + [f"ping-{i}" for i in range(5)])))
        self.assertEqual(server.close(), 0)
        self.assertTrue(server.lines.empty())


class QueuedCancellationTest(McpInputTestCase):
    def test_a_call_cancelled_while_it_waits_is_never_answered_nor_run(self):
        # One call at a time: the calls behind the slow one wait.
        server = self.start_initialized("--max-concurrent-calls", "1")
        self.sandbox.script({"delayMs": SLOW_MS})
        server.send(slow_call("slow"))
        sent = [
            quick_call(1, 1),
            quick_call(2, 2), cancel(2),                        # dropped: never reaches the service
            quick_call(3, 3),
            quick_call("4", 4), cancel(4),                      # the number 4 names another request
            quick_call(5, 5), quick_call(6, 6), cancel(5),
            quick_call(7, 7), cancel(7), quick_call(7, 17),     # a cancellation drops only what waits
            quick_call(8, 8), quick_call(8, 18), cancel(8),     # every call waiting with the id
            {"jsonrpc": "2.0", "id": None, "method": "ping"}, cancel(None),  # no request carries a null id
            cancel(99), cancel("unknown"),
            quick_call("end", 20),
            cancel("slow"),                                     # the call in progress ends unanswered
        ]
        for message in sent:
            server.send(message)
        answers = []
        while not answers or answers[-1]["id"] != "end":
            answers.append(server.recv())
        # The refused null id is answered as it is read; the calls in turn.
        self.assertEqual([a["id"] for a in answers if a["id"] is not None], [1, 3, "4", 6, 7, "end"])
        refused = [a for a in answers if a["id"] is None]
        self.assertEqual([a["error"]["code"] for a in refused], [INVALID_REQUEST])
        # Answered requests have left the index: cancelling them now does nothing.
        server.send(cancel(1))
        server.send(cancel("4"))
        self.assertEqual(server.ask(request("alive", "ping"))["id"], "alive")
        self.assertEqual(server.close(), 0)
        self.assertTrue(server.lines.empty())
        self.assertEqual(self.limits_sent(), [1, 3, 4, 6, 17, 20])


class Utf8InputTest(McpInputTestCase):
    def test_a_line_that_is_not_utf8_text_is_a_parse_error_and_runs_nothing(self):
        server = self.start_initialized()
        create = b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"record_create","arguments":' \
                 b'{"tableId":"' + ORDERS.encode() + b'","values":{"1":"%s"}}}}'
        cases = [
            ("invalid byte in the id", b'{"jsonrpc":"2.0","id":"\xff","method":"tools/call",'
                                       b'"params":{"name":"auth_whoami","arguments":{}}}'),
            ("invalid byte in the method", b'{"jsonrpc":"2.0","id":1,"method":"tools/c\xc0\xafall",'
                                           b'"params":{"name":"auth_whoami","arguments":{}}}'),
            ("invalid byte in the arguments", create % b"a\xffb"),
            ("raw NUL", create % b"a\x00b"),
            ("byte-order mark", b"\xef\xbb\xbf" + create % b"ab"),
            ("overlong slash", create % b"a\xc0\xafb"),
            ("overlong three bytes", create % b"\xe0\x80\xafb"),
            ("surrogate", create % b"\xed\xa0\x80"),
            ("above U+10FFFF", create % b"\xf4\x90\x80\x80"),
            ("cut-off sequence", create % b"ab\xe4\xb8"),
            ("stray continuation byte", create % b"\x80ab"),
            ("cancellation", b'{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"\xff"}}'),
        ]
        for name, raw in cases:
            with self.subTest(name):
                answer = server.ask(raw)
                self.assertIsNone(answer["id"], answer)
                self.assertEqual(answer["error"]["code"], PARSE_ERROR, answer)
        self.assertEqual(self.sandbox.requests(), [])
        # Text that is UTF-8, a byte-order mark inside a string included, goes
        # through as it is.
        text = "中文😀\ufeff"
        answer = server.ask(line(request("标识😀", "tools/call", {"name": "record_create", "arguments": {
            "tableId": ORDERS, "values": {"1": text}, "dryRun": True}})).rstrip(b"\n"))
        self.assertEqual(answer["id"], "标识😀")
        sent = self.sandbox.requests()
        self.assertEqual(len(sent), 1)
        self.assertEqual(json.loads(sent[0]["body"])["values"], {"1": text})


if __name__ == "__main__":
    unittest.main()
