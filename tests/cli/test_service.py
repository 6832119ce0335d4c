"""One service call: the request on the wire, the answer envelope, the status
table, the size bounds and the removal of the credential."""

import json
import unittest

from failures import http_exit
from sandbox_support import DEMO_KEY, DEMO_TEAM, DEMO_TOKEN, ORDERS, SandboxTestCase

LIMIT = 20971520


class RequestOnTheWire(SandboxTestCase):
    def test_personal_key_request_headers(self):
        result = self.run_cli("auth", "whoami")
        self.assertEqual(result.code, 0, result.err)
        [sent] = self.sandbox.requests()
        self.assertEqual((sent["method"], sent["path"]), ("GET", "/api/open/v1/me"))
        headers = sent["headers"]
        self.assertEqual(headers["authorization"], "Bearer " + DEMO_KEY)
        self.assertEqual(headers["tenant-code"], "velmora")
        self.assertEqual(headers["content-type"], "application/json")
        self.assertEqual(headers["accept"], "application/json")
        self.assertEqual(headers["x-velmora-version"], "0.1.0")
        for absent in ("user-agent", "x-velmora-team-id", "idempotency-key", "expect"):
            self.assertNotIn(absent, headers)
        self.assertEqual(sent["body"], "")
        meta = result.json()["meta"]
        self.assertEqual(meta["operation"], "auth.whoami")
        self.assertEqual(meta["httpStatus"], 200)
        self.assertTrue(meta["requestId"].startswith("req-"))

    def test_session_token_uses_agent_paths_and_team(self):
        env = {"VELMORA_API_KEY": None, "VELMORA_ACCESS_TOKEN": DEMO_TOKEN}
        for team_args, team_header in ((("--team", DEMO_TEAM), DEMO_TEAM), ((), None)):
            with self.subTest(team=team_header):
                self.sandbox.reset()
                result = self.run_cli("auth", "validate", *team_args, env=env)
                self.assertEqual(result.code, 0, result.err)
                [sent] = self.sandbox.requests()
                self.assertEqual(sent["path"], "/api/agent/v1/me")
                self.assertEqual(sent["headers"].get("x-velmora-team-id"), team_header)

    def test_session_token_refuses_key_management_before_connecting(self):
        result = self.run_cli("key", "list", env={"VELMORA_API_KEY": None, "VELMORA_ACCESS_TOKEN": DEMO_TOKEN})
        self.assertFailure(result, "UNSUPPORTED_OPERATION",
                           "用户Token模式不提供Key管理，请使用PAT profile或网页管理")
        self.assertIsNone(result.error()["meta"])
        self.assertEqual(self.sandbox.requests(), [])

    def test_body_is_compact_sorted_json(self):
        result = self.run_cli("record", "list", "--table", ORDERS,
                              "--data", '{"select":["1794000000000000001"],"limit":2}')
        self.assertEqual(result.code, 0, result.err)
        [sent] = self.sandbox.requests()
        self.assertEqual(sent["method"], "POST")
        self.assertEqual(sent["path"], f"/api/open/v1/tables/{ORDERS}/records/query")
        self.assertEqual(sent["body"], '{"limit":2,"select":["1794000000000000001"]}')

    def test_numbers_and_text_pass_through_exactly(self):
        result = self.run_cli("record", "list", "--table", ORDERS, "--limit", "1")
        self.assertEqual(result.code, 0, result.err)
        self.assertIn("1234.50", result.out)
        row = result.json()["data"]["rows"][0]
        self.assertEqual(len(row["id"]), 19)


class AnswerHandling(SandboxTestCase):
    def failure_for(self, entry, *args):
        self.sandbox.script(entry)
        return self.run_cli(*(args or ("auth", "whoami")))

    def test_status_table(self):
        envelope = {"success": False, "code": "X", "message": "m"}
        cases = [
            # (scripted answer, code); the exit code follows the status
            ({"status": 200, "json": envelope}, "X"),
            ({"status": 409, "json": envelope}, "X"),
            ({"status": 401, "json": envelope}, "X"),
            ({"status": 403, "json": envelope}, "X"),
            ({"status": 422, "json": envelope}, "X"),
            ({"status": 429, "json": envelope}, "X"),
            ({"status": 408, "json": envelope}, "X"),
            ({"status": 500, "json": dict(envelope, code=17)}, "REMOTE_ERROR"),
            ({"status": 400, "json": dict(envelope, code="")}, "REMOTE_ERROR"),
            ({"status": 404, "body": "<html>not found</html>"}, "INVALID_RESPONSE"),
            ({"status": 504, "body": ""}, "INVALID_RESPONSE"),
            ({"status": 200, "body": '{"success":true,"success":true,"data":1}'}, "INVALID_RESPONSE"),
            ({"status": 200, "body": '{"success":"yes"}'}, "INVALID_RESPONSE"),
            ({"status": 200, "body": '{"success":true,"message":5}'}, "INVALID_RESPONSE"),
            ({"status": 200, "body": '{"success":true} {}'}, "INVALID_RESPONSE"),
        ]
        for entry, code in cases:
            with self.subTest(entry=entry):
                self.assertFailure(self.failure_for(entry), code, exit_code=http_exit(entry["status"]))
        # The service's own "PARTIAL_RESULT" keeps its exit code whatever the status.
        self.assertFailure(self.failure_for({"status": 500, "json": dict(envelope, code="PARTIAL_RESULT")}),
                           "PARTIAL_RESULT")

    def test_redirect_is_not_followed(self):
        result = self.failure_for({"status": 302, "redirect": "/__never",
                                   "json": {"success": False, "code": "MOVED", "message": "m"}})
        self.assertFailure(result, "MOVED", exit_code=http_exit(302))
        self.assertEqual([r["path"] for r in self.sandbox.requests()], ["/api/open/v1/me"])

    def test_body_size_bound(self):
        for size, ok in ((LIMIT, True), (LIMIT + 1, False)):
            with self.subTest(size=size):
                result = self.failure_for({"status": 200, "bodyBytes": size})
                if ok:
                    self.assertEqual(result.code, 0, result.err)
                else:
                    self.assertFailure(result, "INVALID_RESPONSE", "响应过大或读取失败，请核对原请求")
                    self.assertEqual(result.error()["meta"]["httpStatus"], 200)

    def test_message_bound(self):
        for size, shown in ((1024, "a" * 1024), (1025, "服务端拒绝请求，请参考requestId")):
            with self.subTest(size=size):
                result = self.failure_for({"status": 409, "json": {"success": False, "code": "C",
                                                                    "message": "a" * size}})
                self.assertFailure(result, "C", shown, exit_code=http_exit(409))

    def test_request_id_and_details_from_failed_answer(self):
        answer = {"success": False, "code": "BAD", "message": "m",
                  "data": {"requestId": "r1", "details": {"field": "name"}}}
        cases = [({"X-Request-Id": None}, "r1"), ({"X-Request-Id": "h1"}, "h1")]
        for headers, request_id in cases:
            with self.subTest(headers=headers):
                result = self.failure_for({"status": 422, "headers": headers, "json": answer})
                envelope = self.assertFailure(result, "BAD", exit_code=http_exit(422))
                self.assertEqual(envelope["error"]["details"], {"field": "name"})
                self.assertEqual(envelope["meta"]["requestId"], request_id)
                self.assertEqual(envelope["meta"]["cliVersion"], "0.1.0")

    def test_retry_after_in_meta(self):
        result = self.failure_for({"status": 429, "headers": {"Retry-After": "7"},
                                   "json": {"success": False, "code": "SLOW", "message": "m"}})
        envelope = self.assertFailure(result, "SLOW", exit_code=http_exit(429))
        self.assertEqual(envelope["meta"]["retryAfter"], "7")

    def test_echoed_credential_is_redacted_everywhere(self):
        echo = "{{credential}}"
        answers = [
            {"status": 403, "headers": {"X-Request-Id": echo, "Retry-After": echo},
             "json": {"success": False, "code": "E", "message": "key " + echo,
                      "data": {"details": {"seen": echo}}}},
            {"status": 200, "headers": {"X-Request-Id": "id-" + echo},
             "json": {"success": True, "data": {"echo": echo}}},
        ]
        for entry in answers:
            for token_env in ({}, {"VELMORA_API_KEY": None, "VELMORA_ACCESS_TOKEN": DEMO_TOKEN}):
                with self.subTest(status=entry["status"], env=token_env):
                    self.sandbox.reset()
                    self.sandbox.script(entry)
                    result = self.run_cli("auth", "whoami", env=token_env)
                    credential = token_env.get("VELMORA_ACCESS_TOKEN", DEMO_KEY)
                    self.assertNotIn(credential, result.out + result.err)
                    self.assertIn("[REDACTED]", result.out + result.err)

    def test_no_answer(self):
        self.env["VELMORA_API_URL"] = "http://127.0.0.1:1/api"
        result = self.run_cli("record", "create", "--table", ORDERS, "--values", '{"1":"x"}',
                              "--idempotency-key", "key-12345")
        envelope = self.assertFailure(result, "NETWORK_ERROR", "请求未取得可确认结果")
        self.assertEqual(envelope["error"]["details"], {"outcome": "UNKNOWN", "idempotencyKey": "key-12345",
                                                        "cause": "connection_refused", "host": "127.0.0.1"})
        self.assertEqual(envelope["meta"], {"cliVersion": "0.1.0", "operation": "records.create"})
        read = self.run_cli("auth", "whoami")
        # A read has no outcome to report, only why and where it failed.
        self.assertEqual(self.assertFailure(read, "NETWORK_ERROR")["error"]["details"],
                         {"cause": "connection_refused", "host": "127.0.0.1"})

    def test_deadline_covers_a_slow_answer(self):
        self.sandbox.script({"delayMs": 3000})
        result = self.run_cli("auth", "whoami", "--timeout", "300ms")
        self.assertFailure(result, "DEADLINE_EXCEEDED", "请求未取得可确认结果")


if __name__ == "__main__":
    unittest.main()
