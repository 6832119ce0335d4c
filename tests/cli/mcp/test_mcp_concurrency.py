"""velmora-mcp answering calls side by side, over real pipes against the
stand-in service: what is answered while calls run, how many run at once, what
a cancellation reaches, and that every request is answered exactly once."""

import json
import subprocess
import time
import unittest

from cli_support import MCP_BIN, MODERN_META
from test_mcp_input import McpInputTestCase, cancel, quick_call, slow_call
from test_mcp_protocol import request

# Long enough that nothing answered behind a slow call could arrive before it
# on a loaded machine, short enough to keep the suite quick.
SLOW_MS = 4000
ME = "/open/v1/me"


def slow_answers(times, delay_ms=SLOW_MS):
    """A script entry that holds the next `times` identity lookups."""
    return {"match": {"path": ME}, "delayMs": delay_ms, "times": times}


class ConcurrencyTestCase(McpInputTestCase):
    def collect(self, server, count):
        """The next `count` answers, in the order they came."""
        return [server.recv() for _ in range(count)]

    def assert_answered_once(self, server, answers, idents):
        """Each id answered once, and nothing else arrives before the input ends."""
        self.assertEqual(sorted(map(str, (a["id"] for a in answers))), sorted(map(str, idents)))
        self.assertEqual(server.close(), 0)
        self.assertTrue(server.lines.empty(), "an answer came twice or unasked")

    def arrivals(self, path):
        return [r for r in self.sandbox.requests() if path in r["path"]]

    def wait_for_arrivals(self, path, count):
        """Waits (generously) until the service has seen `count` requests to `path`."""
        for _ in range(300):
            if len(self.arrivals(path)) >= count:
                return
            time.sleep(0.05)
        self.fail(f"the service saw {len(self.arrivals(path))} of {count} requests to {path}")


class AnsweredWhileCallsRunTest(ConcurrencyTestCase):
    def test_pings_lists_and_other_calls_are_answered_while_a_slow_call_runs(self):
        server = self.start_initialized()
        self.sandbox.script(slow_answers(1))
        server.send(slow_call("slow"))
        self.wait_for_arrivals(ME, 1)
        for message in [request("ping", "ping"), request("list", "tools/list"), quick_call("quick", 1)]:
            server.send(message)
        answers = self.collect(server, 4)
        self.assertEqual(sorted(str(a["id"]) for a in answers[:3]), ["list", "ping", "quick"])
        self.assertEqual(answers[3]["id"], "slow")
        quick = answers[[a["id"] for a in answers].index("quick")]["result"]["structuredContent"]
        self.assertEqual((quick["ok"], len(quick["data"]["rows"])), (True, 1))
        self.assertTrue(answers[3]["result"]["structuredContent"]["ok"])
        self.assert_answered_once(server, answers, ["slow", "ping", "list", "quick"])

    def test_slow_calls_run_together_up_to_the_limit_and_the_rest_wait_their_turn(self):
        # (limit, slow calls sent): the first `limit` reach the service at once;
        # each of the rest only once an answer has made room.
        for limit, sent in [(1, 2), (2, 3), (4, 6)]:
            with self.subTest(limit=limit):
                self.sandbox.reset()
                server = self.start_initialized("--max-concurrent-calls", str(limit))
                self.sandbox.script(slow_answers(sent, 1500))
                for i in range(sent):
                    server.send(slow_call(i))
                self.wait_for_arrivals(ME, limit)
                # Time enough for a call beyond the limit to be sent if it were.
                time.sleep(0.5)
                self.assertEqual(len(self.arrivals(ME)), limit)
                answers = self.collect(server, sent)
                self.assertTrue(all(a["result"]["structuredContent"]["ok"] for a in answers))
                # A waiting call is answered after every call that ran before it.
                self.assertEqual(sorted(a["id"] for a in answers[limit:]), list(range(limit, sent)))
                self.assertEqual(len(self.arrivals(ME)), sent)
                self.assert_answered_once(server, answers, list(range(sent)))

    def test_many_calls_and_pings_together_are_each_answered_exactly_once(self):
        server = self.start_initialized("--max-concurrent-calls", "3")
        idents = []
        for i in range(40):
            # Ids that differ only in type name different requests.
            ident = i if i % 2 else str(i)
            server.send(quick_call(ident, limit=1 + i % 5))
            server.send(request(f"ping-{i}", "ping"))
            idents += [ident, f"ping-{i}"]
        answers = self.collect(server, len(idents))
        for answer in answers:
            if str(answer["id"]).startswith("ping-"):
                continue
            rows = answer["result"]["structuredContent"]["data"]["rows"]
            # Each answer is its own call's: the limit it asked for.
            self.assertEqual(len(rows), 1 + int(answer["id"]) % 5, answer["id"])
            self.assertEqual(isinstance(answer["id"], int), int(answer["id"]) % 2 == 1)
        self.assert_answered_once(server, answers, idents)


class CancellationAmongCallsTest(ConcurrencyTestCase):
    def test_a_cancellation_ends_its_own_call_and_leaves_the_others_intact(self):
        server = self.start_initialized()
        self.sandbox.script(slow_answers(3))
        for ident in ["a", "b", "c"]:
            server.send(slow_call(ident))
        self.wait_for_arrivals(ME, 3)
        server.send(cancel("b"))
        answers = self.collect(server, 2)
        self.assertEqual(sorted(a["id"] for a in answers), ["a", "c"])
        for answer in answers:
            envelope = answer["result"]["structuredContent"]
            self.assertEqual(envelope["ok"], True)
            self.assertEqual(json.loads(answer["result"]["content"][0]["text"]), envelope)
        self.assert_answered_once(server, answers, ["a", "c"])

    def test_log_lines_of_calls_side_by_side_never_interleave(self):
        self.env["VELMORA_DEBUG"] = "api"
        server = self.start_initialized()
        self.sandbox.script(slow_answers(4, 1000))
        for ident in range(4):
            server.send(slow_call(ident))
        self.wait_for_arrivals(ME, 4)
        server.send(cancel(2))
        answers = self.collect(server, 3)
        self.assertEqual(sorted(a["id"] for a in answers), [0, 1, 3])
        server.proc.stdin.close()
        self.assertEqual(server.proc.wait(timeout=30), 0)
        log = server.proc.stderr.read().decode()
        server.proc.stderr.close()
        lines = log.splitlines()
        # Three calls traced, and the cancelled one's outcome as one JSON line.
        self.assertEqual(sum(line.startswith("* GET ") for line in lines), 4, log)
        cancelled = [json.loads(line) for line in lines if line.startswith("{")]
        self.assertEqual([c["error"]["code"] for c in cancelled], ["CANCELLED"], log)
        for line in lines:
            self.assertTrue(line[:2] in ("* ", "> ", "< ") or line.startswith("{"), line)


class EndOfServingTest(ConcurrencyTestCase):
    def test_calls_still_running_at_the_end_of_input_are_answered(self):
        server = self.start_initialized("--max-concurrent-calls", "2")
        self.sandbox.script(slow_answers(3, 1000))
        for ident in range(3):
            server.send(slow_call(ident))
        self.wait_for_arrivals(ME, 2)
        self.assertEqual(server.close(), 0)
        answers = self.collect(server, 3)
        self.assertEqual(sorted(a["id"] for a in answers), [0, 1, 2])
        self.assertTrue(all(a["result"]["structuredContent"]["ok"] for a in answers))

    def test_an_answer_that_cannot_be_written_stops_the_server_and_its_running_calls(self):
        # No reader thread here: the answers' pipe must close on this side.
        proc = subprocess.Popen([MCP_BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=self.env)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.sandbox.script(slow_answers(2, 60000))
        stamp = {"_meta": MODERN_META}
        for ident in ["held-1", "held-2"]:
            proc.stdin.write(json.dumps(request(ident, "tools/call", {"name": "auth_whoami", "arguments": {},
                                                                        **stamp})).encode() + b"\n")
        proc.stdin.flush()
        self.wait_for_arrivals(ME, 2)
        # Nobody reads the answers any more: the next one fails to be written.
        proc.stdout.close()
        proc.stdin.write(json.dumps(request("ping", "ping")).encode() + b"\n")
        proc.stdin.flush()
        # Far sooner than the held answers would come, with the input still open.
        self.assertEqual(proc.wait(timeout=30), 0)
        proc.stdin.close()


if __name__ == "__main__":
    unittest.main()
