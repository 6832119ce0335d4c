"""The execution pipeline end to end against the stand-in service: safety rules,
idempotency keys, paging with its bounds, incomplete results, interrupts and
HTTPS."""

import json
import re
import signal
import subprocess
import time
import unittest

from cli_support import BIN, CliTestCase, Result
from sandbox_support import DEMO_KEY, ORDERS, PRODUCTS, Sandbox, SandboxTestCase, throwaway_tls

APP = "1792000000000000001"


class SafetyRules(SandboxTestCase):
    def test_refusals_send_nothing(self):
        cases = [
            (("key", "revoke-self"), "CONFIRMATION_REQUIRED", "此操作会撤销或删除资源，请核对后显式传入 --yes"),
            (("formula", "cancel", "--table", ORDERS, "--id", "g1"), "CONFIRMATION_REQUIRED", None),
            (("key", "revoke-self", "--yes", "--dry-run"), "UNSUPPORTED_OPERATION", "此命令不支持dry-run"),
            (("record", "list", "--table", ORDERS, "--dry-run"), "UNSUPPORTED_OPERATION", "此命令不支持dry-run"),
            (("app", "list", "--all"), "INVALID_ARGUMENT", "--all仅支持record list"),
            (("table", "create", "--app", APP, "--name", "T", "--idempotency-key", "1234567"),
             "INVALID_ARGUMENT", "幂等键必须为8～128个字母、数字或._:-"),
            (("auth", "whoami", "--timeout", "0"), "INVALID_ARGUMENT", "timeout必须为0～10分钟内的时间，例如30s"),
            (("auth", "whoami", "--timeout", "11m"), "INVALID_ARGUMENT", None),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                envelope = self.assertFailure(result, code, message)
                self.assertIsNone(envelope["meta"])
                self.assertEqual(result.out, "")
        self.assertEqual(self.sandbox.requests(), [])

    def test_confirmation_comes_before_credentials(self):
        result = self.run_cli("key", "revoke-self", env={"VELMORA_API_KEY": None})
        self.assertFailure(result, "CONFIRMATION_REQUIRED")

    def test_longest_timeout_is_accepted(self):
        self.assertEqual(self.run_cli("auth", "whoami", "--timeout", "10m").code, 0)


class IdempotencyKeys(SandboxTestCase):
    def test_generated_key_is_announced_and_sent(self):
        result = self.run_cli("table", "create", "--app", APP, "--name", "Invoices")
        self.assertEqual(result.code, 0, result.err)
        first_line = result.err.splitlines()[0]
        match = re.fullmatch(r"Idempotency-Key: ([0-9a-f]{32})", first_line)
        self.assertIsNotNone(match, result.err)
        [sent] = self.sandbox.requests()
        self.assertEqual(sent["headers"]["idempotency-key"], match.group(1))

    def test_dry_run_sends_no_generated_key(self):
        result = self.run_cli("table", "create", "--app", APP, "--name", "Invoices", "--dry-run")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.err, "")
        [sent] = self.sandbox.requests()
        self.assertNotIn("idempotency-key", sent["headers"])
        self.assertEqual(json.loads(sent["body"])["dryRun"], True)

    def test_given_key_is_sent_for_any_operation_and_replays(self):
        key = "order-2026-12-16:a"
        args = ("record", "create", "--table", ORDERS, "--values", '{"1794000000000000001":"A-1"}',
                "--idempotency-key", key)
        first, second = self.run_cli(*args), self.run_cli(*args)
        self.assertEqual(first.code, 0, first.err)
        self.assertEqual(first.json()["data"], second.json()["data"])
        read = self.run_cli("record", "get", "--table", ORDERS, "--id", first.json()["data"]["id"],
                            "--idempotency-key", key)
        self.assertEqual(read.code, 0, read.err)
        self.assertEqual([r["headers"].get("idempotency-key") for r in self.sandbox.requests()], [key] * 3)


class Paging(SandboxTestCase):
    def list_all(self, *extra):
        return self.run_cli("record", "list", "--table", ORDERS, "--all", *extra)

    def test_single_page_sets_row_count(self):
        self.sandbox.script({"match": {"path": "*"},
                             "json": {"success": True, "data": {"rows": [{"id": "1"}], "rowCount": 99}}})
        result = self.list_all()
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.json()["data"], {"rows": [{"id": "1"}], "rowCount": 1})
        self.assertEqual(result.json()["meta"]["rowCount"], 1)
        self.assertEqual(len(self.sandbox.requests()), 1)

    def test_real_listing_follows_every_cursor(self):
        result = self.run_cli("record", "list", "--table", PRODUCTS, "--all", "--limit", "50", "--output", "ndjson")
        self.assertEqual(result.code, 0, result.err)
        rows = [json.loads(line) for line in result.out.splitlines()]
        self.assertEqual(len(rows), 120)
        self.assertEqual(len({r["id"] for r in rows}), 120)
        meta = json.loads(result.err.strip())["meta"]
        self.assertEqual((meta["rowCount"], meta["total"]), (120, 120))
        bodies = [json.loads(r["body"]) for r in self.sandbox.requests()]
        self.assertEqual([("cursor" in b, b["limit"]) for b in bodies], [(False, 50), (True, 50), (True, 50)])

    def test_paging_failures_print_nothing(self):
        cases = [
            ({"pages": {"pages": 3, "rowsPerPage": 2, "repeatCursor": True}},
             "INVALID_RESPONSE", "分页游标无效或重复"),
            ({"pages": {"pages": 2, "rowsPerPage": 5001}}, "QUOTA_EXCEEDED", "客户端读取上限为10000条"),
            ({"json": {"success": True, "data": [1]}}, "INVALID_RESPONSE", "分页数据无效"),
            ({"json": {"success": True, "data": {"rows": {}}}}, "INVALID_RESPONSE", "分页记录无效"),
            ({"json": {"success": True, "data": {"rows": [], "nextCursor": 5}}},
             "INVALID_RESPONSE", "分页游标无效或重复"),
        ]
        for entry, code, message in cases:
            with self.subTest(entry=entry):
                self.sandbox.reset()
                self.sandbox.script(dict(entry, match={"path": "*"}))
                result = self.list_all()
                envelope = self.assertFailure(result, code, message)
                self.assertEqual(result.out, "")
                self.assertEqual(envelope["meta"]["operation"], "records.query")

    def test_later_page_that_is_not_an_object(self):
        self.sandbox.script(
            {"match": {"path": "*"}, "json": {"success": True, "data": {"rows": [], "nextCursor": "n1"}}},
            {"match": {"path": "*"}, "json": {"success": True, "data": "x"}})
        self.assertFailure(self.list_all(), "INVALID_RESPONSE", "分页响应无效")

    def test_first_page_over_the_bound_alone_is_accepted(self):
        self.sandbox.script({"match": {"path": "*"}, "pages": {"pages": 1, "rowsPerPage": 10001}})
        result = self.list_all("--output", "csv")
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(len(result.out.splitlines()), 10002)

    def test_truncated_last_page_is_printed_then_exit_8(self):
        self.sandbox.script(
            {"match": {"path": "*"}, "json": {"success": True, "data": {"rows": [{"id": "1"}], "nextCursor": "n"}}},
            {"match": {"path": "*"}, "json": {"success": True,
                                               "data": {"rows": [{"id": "2"}], "truncated": True}}})
        result = self.list_all()
        self.assertFailure(result, "PARTIAL_RESULT", "数据未完整返回，请检查completeness和truncated")
        self.assertEqual([r["id"] for r in result.json()["data"]["rows"]], ["1", "2"])

    def test_partial_outcome_of_any_operation(self):
        self.sandbox.script({"json": {"success": True, "data": {"outcome": "PARTIAL"}}})
        self.assertFailure(self.run_cli("capabilities"), "PARTIAL_RESULT")
        self.sandbox.script({"json": {"success": True, "data": {"truncated": False}}})
        self.assertEqual(self.run_cli("capabilities").code, 0)


class Interrupt(SandboxTestCase):
    def test_interrupt_during_a_slow_write_cancels(self):
        self.sandbox.script({"delayMs": 5000})
        proc = subprocess.Popen([BIN, "table", "create", "--app", APP, "--name", "Slow"],
                                env={k: v for k, v in {**self.env}.items() if v is not None},
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 10
        while not self.sandbox.requests() and time.time() < deadline:
            time.sleep(0.05)
        started = time.time()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=10)
        self.assertLess(time.time() - started, 2)
        result = Result(proc.returncode, out, err)
        envelope = self.assertFailure(result, "CANCELLED")
        key = result.err.splitlines()[0].split(": ")[1]
        self.assertEqual(envelope["error"]["details"], {"outcome": "UNKNOWN", "idempotencyKey": key})
        self.assertEqual(out, b"")


class Https(CliTestCase):
    """A local TLS service whose throwaway authority is trusted only through
    SSL_CERT_FILE."""

    def setUp(self):
        super().setUp()
        tls = throwaway_tls(self.home)
        if tls is None:
            self.skipTest("openssl is not installed")
        self.ca, cert, key = tls
        self.sandbox = Sandbox("--tls-cert", cert, "--tls-key", key)
        self.addCleanup(self.sandbox.stop)

    def run_whoami(self, ca_file):
        env = {"SSL_CERT_FILE": ca_file, "SSL_CERT_DIR": None, "CURL_CA_BUNDLE": None, "VELMORA_API_KEY": DEMO_KEY,
               "VELMORA_API_URL": self.sandbox.base.replace("127.0.0.1", "localhost")}
        return self.run_cli("auth", "whoami", env=env, timeout=30)

    def test_trusted_only_through_ssl_cert_file(self):
        trusted = self.run_whoami(self.ca)
        self.assertEqual(trusted.code, 0, trusted.err)
        self.assertTrue(trusted.json()["ok"])
        untrusted = self.run_whoami("/etc/ssl/certs/ca-certificates.crt")
        self.assertErrorLine(untrusted, "NETWORK_ERROR", "请求未取得可确认结果",
                             {"cliVersion": "0.1.0", "operation": "auth.whoami"}, {"cause": "tls", "host": "localhost"})


if __name__ == "__main__":
    unittest.main()
