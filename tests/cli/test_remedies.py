"""Every failure that tells its caller what to do next, in both front ends:
the command line's exact error line, and velmora-mcp's result for the same
failure with the same message and the hint in tool arguments."""

import json
import unittest

from cli_support import MODERN_META
from sandbox_support import ORDERS, SandboxTestCase
from test_mcp_protocol import Server, request
from test_transport_causes import closed_port

APP = "1792000000000000001"
CONFIRM = ("CONFIRMATION_REQUIRED", "此操作会撤销或删除资源，请核对后显式传入 --yes")
LOG_IN = ("CREDENTIAL_INVALID", "系统凭据库中没有可用登录，请auth login或使用受绑定环境变量")
UNANSWERED = "请求未取得可确认结果"

# (name, the command line's arguments, the tool and its arguments, code,
# message, the exact hint).
CASES = [
    ("confirm", ("key", "revoke-self"), "key_revoke-self", {}, *CONFIRM,
     "Revokes or deletes: check the target, then repeat the call with confirm: true. Nothing was sent."),
    ("all pages", ("table", "list", "--app", APP, "--all"), "table_list", {"appId": APP, "all": True},
     "INVALID_ARGUMENT", "--all仅支持record list",
     "all: true follows pages of record_list only; leave it out here."),
    ("dry run", ("key", "revoke-self", "--yes", "--dry-run"), "key_revoke-self", {"confirm": True, "dryRun": True},
     "UNSUPPORTED_OPERATION", "此命令不支持dry-run", "This tool cannot preview: leave dryRun out."),
    ("no id", ("app", "list", "--id", "5"), "app_list", {"id": "5"},
     "INVALID_ARGUMENT", "此命令不接受 --id",
     "Leave id out: app_list takes cursor, pageNo, pageSize, rainbow, sortField and sortOrder only."),
    ("id", ("record", "get", "--table", ORDERS), "record_get", {"tableId": ORDERS},
     "INVALID_ARGUMENT", "必须提供有效路径参数 --id",
     "Pass id: the record id from record_list (1-128 of A-Za-z0-9_-)."),
    ("table", ("record", "list"), "record_list", {},
     "INVALID_ARGUMENT", "必须提供有效路径参数 --table",
     "Pass tableId: the table id from table_list (1-128 of A-Za-z0-9_-)."),
    ("no credential", ("auth", "whoami"), "auth_whoami", {}, *LOG_IN,
     "This server has no usable credential. Whoever starts it sets VELMORA_API_KEY or logs in with velmora auth "
     "login; tool arguments never carry one."),
    ("unknown outcome", ("record", "create", "--table", "7", "--values", "{}", "--idempotency-key", "retry-key-0001"),
     "record_create", {"tableId": "7", "values": {}, "idempotencyKey": "retry-key-0001"},
     "NETWORK_ERROR", UNANSWERED,
     "The write may or may not have happened: read the resource back, and repeat it only if it did not, with "
     "idempotencyKey \"retry-key-0001\"."),
]


# What the write to a port nothing listens on says of itself: the details and,
# on the command line, the meta.
UNKNOWN_DETAILS = {"cause": "connection_refused", "host": "127.0.0.1", "idempotencyKey": "retry-key-0001",
                   "outcome": "UNKNOWN"}
UNKNOWN_META = {"cliVersion": "0.1.0", "operation": "records.create"}
# The server names the argument a refusal is about, as the tool takes it.
SERVER_MEMBERS = {"no id": "id", "id": "id", "table": "tableId"}


class RemedyTest(SandboxTestCase):
    def setting(self, name):
        """The variables a case runs with (None for unset), and the details and
        meta its failure carries."""
        if name == "no credential":
            return {"VELMORA_API_KEY": None}, None, None
        if name == "unknown outcome":
            return {"VELMORA_API_URL": f"http://127.0.0.1:{closed_port()}/api"}, UNKNOWN_DETAILS, UNKNOWN_META
        return {}, None, None

    def test_the_command_line_prints_its_error_line_as_it_always_has(self):
        for name, args, _, _, code, message, _ in CASES:
            with self.subTest(name):
                env, details, meta = self.setting(name)
                self.assertErrorLine(self.run_cli(*args, env=env), code, message, meta, details)

    def test_the_server_says_the_same_failure_with_its_hint(self):
        for ident, (name, _, tool, arguments, code, message, hint) in enumerate(CASES):
            with self.subTest(name):
                env, details, _ = self.setting(name)
                env = {k: v for k, v in {**self.env, **env}.items() if v is not None}
                server = Server(env, "--toolsets", "all")
                self.addCleanup(lambda s=server: s.proc.poll() is None and s.close())
                params = {"name": tool, "arguments": arguments, "_meta": MODERN_META}
                result = server.ask(request(ident, "tools/call", params))["result"]
                self.assertIs(result["isError"], True)
                self.assertEqual(json.loads(result["content"][0]["text"]), result["structuredContent"])
                error = result["structuredContent"]["error"]
                if name in SERVER_MEMBERS:
                    details = {"member": SERVER_MEMBERS[name]}
                self.assertEqual((error["code"], error["message"], error.get("details"), error["hint"]),
                                 (code, message, details, hint))
                self.assertEqual(server.close(), 0)
        # Only the write to the closed port tried to send anything.
        self.assertEqual(self.sandbox.requests(), [])


if __name__ == "__main__":
    unittest.main()
