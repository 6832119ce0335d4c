"""velmora-mcp spoken to by hand: both protocol eras, and the lines a careless or
hostile client may send. No call here reaches the service."""

import json
import queue
import subprocess
import threading
import unittest

from cli_support import BIN, MCP_BIN, MODERN, MODERN_META, CliTestCase
from failures import EXIT_CODES

INVALID_REQUEST, METHOD_NOT_FOUND, INVALID_PARAMS, PARSE_ERROR = -32600, -32601, -32602, -32700
CONCURRENCY_RANGE = "--max-concurrent-calls必须为1～16的整数"
EIGHTEEN_MEMBERS = {f"k{i}": 1 for i in range(18)}


class Server:
    """One velmora-mcp process; answers are read on a thread so a test never hangs."""

    def __init__(self, env, *args, preexec_fn=None):
        self.proc = subprocess.Popen([MCP_BIN, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, preexec_fn=preexec_fn)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)

    def send(self, message):
        raw = message if isinstance(message, bytes) else json.dumps(message).encode()
        self.proc.stdin.write(raw + b"\n")
        self.proc.stdin.flush()

    def recv(self):
        return json.loads(self.lines.get(timeout=30))

    def ask(self, message):
        self.send(message)
        return self.recv()

    def close(self):
        self.proc.stdin.close()
        code = self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code


def request(ident, method, params=None):
    message = {"jsonrpc": "2.0", "id": ident, "method": method}
    if params is not None:
        message["params"] = params
    return message


def initialize(version):
    return request(0, "initialize", {"protocolVersion": version, "capabilities": {},
                                     "clientInfo": {"name": "by-hand", "version": "1"}})


class McpTestCase(CliTestCase):
    def start(self, *args, preexec_fn=None):
        server = Server(self.env, *args, preexec_fn=preexec_fn)
        self.addCleanup(lambda: server.proc.poll() is None and server.close())
        return server

    def assertError(self, response, code, ident):
        self.assertEqual(response["id"], ident, response)
        self.assertEqual(response["error"]["code"], code, response)

    def server_for(self, version):
        server = self.start()
        if version != MODERN:
            server.ask(initialize(version))
        return server

    def ask_in(self, server, version, ident, method, params=None):
        params = dict(params or {})
        if version == MODERN:
            params["_meta"] = MODERN_META
        return server.ask(request(ident, method, params))


class HandshakeEraTest(McpTestCase):
    def test_initialize_answers_the_clients_version_or_the_newest(self):
        for asked, answered in [("2025-11-25", "2025-11-25"), ("2025-06-18", "2025-06-18"),
                                ("2025-03-26", "2025-03-26"), ("2024-11-05", "2025-11-25"),
                                (MODERN, "2025-11-25")]:
            with self.subTest(asked=asked):
                server = self.start()
                result = server.ask(initialize(asked))["result"]
                self.assertEqual(result["protocolVersion"], answered)
                self.assertEqual(result["serverInfo"], {"name": "velmora", "version": "0.1.0"})
                self.assertEqual(result["capabilities"], {"tools": {"listChanged": False}})
                self.assertIn("idempotencyKey", result["instructions"])
                self.assertEqual(server.close(), 0)

    def test_oldest_revision_gets_no_titles_or_structured_content_and_takes_batches(self):
        server = self.start()
        server.ask(initialize("2025-03-26"))
        server.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        answers = server.ask([request(1, "tools/list"), {"jsonrpc": "2.0", "method": "notifications/x"},
                              request(2, "tools/call", {"name": "table_delete", "arguments": {"id": "1"}})])
        self.assertEqual([a["id"] for a in answers], [1, 2])
        self.assertNotIn("title", answers[0]["result"]["tools"][0])
        refused = answers[1]["result"]
        self.assertTrue(refused["isError"])
        self.assertNotIn("structuredContent", refused)
        self.assertEqual(json.loads(refused["content"][0]["text"])["error"]["code"], "UNSUPPORTED_OPERATION")

    def test_calls_before_initialize_and_batches_elsewhere_are_invalid_requests(self):
        server = self.start("--toolsets", "all")
        self.assertError(server.ask(request(1, "tools/list")), INVALID_REQUEST, 1)
        self.assertError(server.ask([request(2, "ping")]), INVALID_REQUEST, None)
        self.assertEqual(server.ask(request(3, "ping"))["result"], {})
        server.ask(initialize("2025-11-25"))
        self.assertError(server.ask([request(4, "tools/list")]), INVALID_REQUEST, None)
        self.assertError(server.ask(request(5, "server/discover")), METHOD_NOT_FOUND, 5)
        tools = server.ask(request(6, "tools/list"))["result"]["tools"]
        self.assertEqual(tools[0]["title"], "Key current")


    def test_each_revision_gets_the_schema_dialect_and_titles_it_reads(self):
        # From 2025-11-25 on a schema without "$schema" is 2020-12; titles beside the name came after 2025-03-26.
        for version, names_dialect, title_inside in [("2025-03-26", True, True), ("2025-06-18", True, False),
                                                     ("2025-11-25", False, False)]:
            with self.subTest(version=version):
                server = self.start()
                server.ask(initialize(version))
                tools = {tool["name"]: tool for tool in server.ask(request(1, "tools/list"))["result"]["tools"]}
                for tool in tools.values():
                    self.assertEqual("title" in tool["annotations"], title_inside, tool["name"])
                    self.assertNotEqual("title" in tool, title_inside, tool["name"])
                schema = tools["record_list"]["inputSchema"]
                self.assertEqual(schema.get("$schema") == "https://json-schema.org/draft/2020-12/schema",
                                 names_dialect)
                self.assertEqual("$schema" in tools["call_operation"]["inputSchema"], False)


class StatelessEraTest(McpTestCase):
    def test_discover_and_list_without_a_handshake(self):
        server = self.start()
        result = server.ask(request("d", "server/discover", {"_meta": MODERN_META}))["result"]
        self.assertEqual(result["supportedVersions"], [MODERN])
        self.assertEqual(result["resultType"], "complete")
        self.assertEqual(result["_meta"]["io.modelcontextprotocol/serverInfo"],
                         {"name": "velmora", "version": "0.1.0"})
        self.assertEqual((result["cacheScope"], result["capabilities"]), ("public", {"tools": {"listChanged": False}}))
        self.assertGreater(result["ttlMs"], 0)
        self.assertIn("dryRun", result["instructions"])
        listed = server.ask(request(1, "tools/list", {"_meta": MODERN_META}))["result"]
        self.assertEqual(listed["resultType"], "complete")
        self.assertIn("record_list", [tool["name"] for tool in listed["tools"]])
        self.assertNotIn("$schema", listed["tools"][0]["inputSchema"])
        found = server.ask(request(3, "tools/call", {"_meta": MODERN_META, "name": "discover_operations",
                                                      "arguments": {"toolset": "design"}}))["result"]
        self.assertEqual(found["resultType"], "complete")
        self.assertEqual({line["toolset"] for line in found["structuredContent"]["operations"]}, {"design"})
        called = server.ask(request(2, "tools/call", {"_meta": MODERN_META, "name": "table_delete",
                                                       "arguments": {"id": "1", "confirm": True}}))["result"]
        self.assertEqual((called["resultType"], called["isError"]), ("complete", True))
        self.assertEqual(called["structuredContent"]["error"]["exit"], EXIT_CODES["UNSUPPORTED_OPERATION"])

    def test_version_and_capabilities_are_checked_on_every_request(self):
        server = self.start()
        unsupported = server.ask(request(1, "tools/list", {"_meta": dict(
            MODERN_META, **{"io.modelcontextprotocol/protocolVersion": "2099-01-01"})}))
        self.assertError(unsupported, -32022, 1)
        self.assertEqual(unsupported["error"]["data"], {"supported": [MODERN], "requested": "2099-01-01"})
        handshake_version = server.ask(request(2, "tools/list", {"_meta": dict(
            MODERN_META, **{"io.modelcontextprotocol/protocolVersion": "2025-11-25"})}))
        self.assertError(handshake_version, -32022, 2)
        no_capabilities = {"io.modelcontextprotocol/protocolVersion": MODERN}
        self.assertError(server.ask(request(3, "tools/list", {"_meta": no_capabilities})), INVALID_PARAMS, 3)


# Hosts that cap or defer long tool lists take a list of this many bytes whole.
TOOL_LIST_BOUND = 16 * 1024


class DefaultToolListTest(McpTestCase):
    def test_the_default_list_stays_within_16_kib_in_every_revision(self):
        for version in [MODERN, "2025-11-25", "2025-06-18", "2025-03-26"]:
            with self.subTest(version=version):
                server = self.start()
                opening = (request(0, "server/discover", {"_meta": MODERN_META}) if version == MODERN
                           else initialize(version))
                instructions = server.ask(opening)["result"]["instructions"]
                listed = self.ask_in(server, version, 1, "tools/list")["result"]
                size = len(json.dumps(listed, separators=(",", ":"), ensure_ascii=False).encode())
                self.assertLessEqual(size, TOOL_LIST_BOUND, f"{len(listed['tools'])} tools")
                # What every listing's cursor is for, the instructions say once.
                app_list = next(tool for tool in listed["tools"] if tool["name"] == "app_list")
                self.assertIn("cursor", app_list["inputSchema"]["properties"])
                self.assertIn("cursor set to meta.cut.cursor", instructions)


class HostileInputTest(McpTestCase):
    def test_bad_lines_get_json_rpc_errors_and_the_server_stays_up(self):
        server = self.start()
        server.ask(initialize("2025-11-25"))
        cases = [
            (b"{not json", PARSE_ERROR, None),
            (b'{"a":1,"a":2}', PARSE_ERROR, None),
            (b"[]", INVALID_REQUEST, None),
            (b"42", INVALID_REQUEST, None),
            (json.dumps({"id": 7, "method": "ping"}).encode(), INVALID_REQUEST, 7),
            (json.dumps({"jsonrpc": "2.0", "id": None, "method": "ping"}).encode(), INVALID_REQUEST, None),
            (json.dumps(request(8, "resources/list")).encode(), METHOD_NOT_FOUND, 8),
            (json.dumps(request(9, "tools/call", ["record_list"])).encode(), INVALID_PARAMS, 9),
            (json.dumps(request(10, "tools/call", {"name": "no_such_tool"})).encode(), INVALID_PARAMS, 10),
            (json.dumps(request(11, "tools/call", {"name": "record list"})).encode(), INVALID_PARAMS, 11),
            (json.dumps(request(12, "tools/call", {"name": 5, "arguments": {}})).encode(), INVALID_PARAMS, 12),
            (json.dumps(request(13, "initialize", {})).encode(), INVALID_PARAMS, 13),
            # Read whole, an object of many short names out of byte order gets to the choice of tool.
            (json.dumps(request(14, "tools/call", {"name": "no_such_tool", "arguments": EIGHTEEN_MEMBERS})).encode(),
             INVALID_PARAMS, 14),
        ]
        for line, code, ident in cases:
            with self.subTest(line=line[:40]):
                self.assertError(server.ask(line), code, ident)
        self.assertEqual(server.ask(request("alive", "ping")), {"jsonrpc": "2.0", "id": "alive", "result": {}})

    def test_a_line_over_10_mib_is_refused_without_holding_it(self):
        server = self.start()
        huge = b'{"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":"' + b"x" * (10 * 1024 * 1024) + b'"}}'
        self.assertError(server.ask(huge), PARSE_ERROR, None)
        self.assertEqual(server.ask(request(2, "ping"))["id"], 2)

    def test_notifications_and_responses_get_no_answer(self):
        server = self.start()
        server.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 99}})
        server.send({"jsonrpc": "2.0", "method": "notifications/unknown"})
        server.send({"jsonrpc": "2.0", "id": 5, "result": {}})
        server.send(b"   ")
        self.assertEqual(server.ask(request(1, "ping"))["id"], 1)
        self.assertEqual(server.close(), 0)
        self.assertEqual(server.lines.qsize(), 0)


# Calls whose arguments are refused before anything is sent: (tool, arguments,
# the member named, a piece of the message, a piece of the hint).
ARGUMENT_REFUSALS = [
    ("record_list", [1], None, "arguments must be an object", "one JSON object"),
    ("record_list", {"tableId": 1793000000000000001}, "tableId", "tableId must be a string, not a number: ids",
     "as a string holding the id"),
    ("record_list", {"tableId": "1", "limit": "5"}, "limit", "limit must be an integer, not a string; nothing was sent",
     "Pass limit as an integer"),
    ("call_operation", {"name": "table_get", "arguments": {"id": 5}}, "arguments.id", "arguments.id must be a string",
     "Pass arguments.id as a string"),
    ("call_operation", {"name": "table_get", "arguments": "x"}, "arguments", "arguments must be an object, not a string",
     "Pass arguments as an object"),
    ("call_operation", {"name": "table_get", "id": "1"}, "id", "call_operation takes no argument id",
     "the operation's own go in arguments"),
    ("call_operation", {}, "name", "call_operation needs name", "discover_operations"),
    ("call_operation", {"name": "table_drop"}, "name", "no operation table_drop", "discover_operations"),
    ("discover_operations", {"toolset": "nope"}, "toolset", "unknown toolset nope", "record"),
    ("discover_operations", {"name": "record_list"}, "name", "no operation record_list beyond the listed tools",
     "its own name"),
    ("discover_operations", {"verbose": True}, "verbose", "discover_operations takes no argument verbose",
     "toolset and name only"),
]


# Members a catalog tool lacks or does not take, found by the command line's
# own checks: (tool, arguments, the member named, the message, a piece of the
# hint, what the error holds beside code, exit and message in 2025-06-18 and
# before).
MEMBER_REFUSALS = [
    ("record_list", {"tableId": "1", "bogus": 1}, "bogus", "命令不支持输入字段 bogus",
     "Leave bogus out: record_list takes all, cursor, filter, limit, select, sort, tableId and viewId only.", {}),
    ("record_list", {"tableId": "1", "id": "2"}, "id", "此命令不接受 --id", "Leave id out: record_list takes",
     {"hint": "This tool takes no id argument."}),
    ("record_list", {}, "tableId", "必须提供有效路径参数 --table",
     "Pass tableId: the table id from table_list (1-128 of A-Za-z0-9_-).",
     {"hint": "Pass tableId: a table id string from table_list."}),
    ("record_get", {"tableId": "1", "id": ""}, "id", "必须提供有效路径参数 --id",
     "Pass id: the record id from record_list",
     {"hint": "Pass id: the id string the tool description names (1-128 of A-Za-z0-9_-)."}),
    ("table_create", {"appId": "1", "name": "Orders", "folder": "2"}, "folder", "命令不支持输入字段 folder",
     "Leave folder out: table_create takes appId, description, dryRun, folderId, idempotencyKey and name only.", {}),
    ("record_create", {"tableId": "1"}, "values", "缺少必填字段 values", "Pass values: record_create needs it",
     {"details": {"member": "values"}}),
    ("field_types", {"verbose": True}, "verbose", "命令不支持输入字段 verbose",
     "Leave verbose out: field_types takes no arguments.", {}),
    ("call_operation", {"name": "view_get", "arguments": {}}, "arguments.id", "必须提供有效路径参数 --id",
     "Pass arguments.id: the view id from view_list",
     {"hint": "Pass id: the id string the tool description names (1-128 of A-Za-z0-9_-)."}),
    ("call_operation", {"name": "view_list", "arguments": {"tableId": "1", "bogus": True}}, "arguments.bogus",
     "命令不支持输入字段 bogus", "Leave arguments.bogus out: view_list takes", {}),
    ("call_operation", {"name": "automation_list", "arguments": {}}, "arguments.appId", "缺少必填字段 appId",
     "Pass arguments.appId: automation_list needs it", {"details": {"member": "appId"}}),
]


class ArgumentRefusalTest(McpTestCase):
    """From 2025-11-25 on a refused argument is a tool result the model reads;
    the older revisions keep the JSON-RPC error, or the command line's own
    refusal of a missing or unknown member. Either way nothing is sent."""

    def call(self, server, ident, version, name, arguments):
        return self.ask_in(server, version, ident, "tools/call", {"name": name, "arguments": arguments})

    def test_newer_revisions_answer_a_tool_result_with_the_member_and_a_hint(self):
        for version in [MODERN, "2025-11-25"]:
            server = self.server_for(version)
            for ident, (name, arguments, member, message, hint) in enumerate(ARGUMENT_REFUSALS):
                with self.subTest(version=version, name=name, arguments=arguments):
                    result = self.call(server, ident, version, name, arguments)["result"]
                    self.assertIs(result["isError"], True)
                    envelope = result["structuredContent"]
                    self.assertEqual(json.loads(result["content"][0]["text"]), envelope)
                    self.assertEqual(envelope["ok"], False)
                    error = envelope["error"]
                    self.assertEqual((error["code"], error["exit"]),
                                     ("INVALID_ARGUMENT", EXIT_CODES["INVALID_ARGUMENT"]))
                    self.assertIn(message, error["message"])
                    self.assertNotIn("Invalid params", error["message"])
                    self.assertEqual(error.get("details", {}).get("member"), member)
                    self.assertIn(hint, error["hint"])
                    if version == MODERN:
                        self.assertEqual(result["resultType"], "complete")

    def test_newer_revisions_name_a_missing_or_unknown_member_as_the_tool_takes_it(self):
        for version in [MODERN, "2025-11-25"]:
            server = self.server_for(version)
            for ident, (name, arguments, member, message, hint, _) in enumerate(MEMBER_REFUSALS):
                with self.subTest(version=version, name=name, arguments=arguments):
                    result = self.call(server, ident, version, name, arguments)["result"]
                    self.assertIs(result["isError"], True)
                    envelope = result["structuredContent"]
                    self.assertEqual(json.loads(result["content"][0]["text"]), envelope)
                    error = dict(envelope["error"])
                    given = error.pop("hint")
                    self.assertEqual(error, {"code": "INVALID_ARGUMENT", "exit": EXIT_CODES["INVALID_ARGUMENT"],
                                             "message": message, "details": {"member": member}})
                    self.assertIn(hint, given)
                    self.assertNotIn("--", given)

    def test_older_revisions_keep_the_refusal_of_a_missing_or_unknown_member(self):
        for version in ["2025-06-18", "2025-03-26"]:
            server = self.server_for(version)
            for ident, (name, arguments, _, message, _, beside) in enumerate(MEMBER_REFUSALS):
                with self.subTest(version=version, name=name, arguments=arguments):
                    result = self.call(server, ident, version, name, arguments)["result"]
                    self.assertIs(result["isError"], True)
                    shown = json.loads(result["content"][0]["text"])
                    self.assertEqual(shown, {"ok": False, "meta": None, "error": {
                        "code": "INVALID_ARGUMENT", "exit": EXIT_CODES["INVALID_ARGUMENT"], "message": message,
                        **beside}})
                    self.assertEqual(result.get("structuredContent", shown), shown)

    def test_a_refusal_the_command_line_makes_first_stays_first(self):
        for version in [MODERN, "2025-11-25"]:
            server = self.server_for(version)
            result = self.call(server, 1, version, "key_revoke-self", {"bogus": 1})["result"]
            self.assertEqual(result["structuredContent"]["error"]["code"], "CONFIRMATION_REQUIRED")
            result = self.call(server, 2, version, "record_get", {"all": True})["result"]
            self.assertEqual(result["structuredContent"]["error"]["message"], "--all仅支持record list")

    def test_older_revisions_keep_invalid_params(self):
        server = self.server_for("2025-06-18")
        for ident, (name, arguments, member, message, _) in enumerate(ARGUMENT_REFUSALS):
            with self.subTest(name=name, arguments=arguments):
                response = self.call(server, ident, "2025-06-18", name, arguments)
                self.assertError(response, INVALID_PARAMS, ident)
                self.assertTrue(response["error"]["message"].startswith("Invalid params: "), response)
                self.assertIn(message, response["error"]["message"])
                if member is not None:
                    self.assertEqual(response["error"]["data"]["member"], member)

    def test_the_choice_of_tool_stays_a_json_rpc_error_in_every_revision(self):
        for version in [MODERN, "2025-11-25", "2025-06-18"]:
            server = self.server_for(version)
            read_only = Server(self.env, "--read-only")
            self.addCleanup(lambda s=read_only: s.proc.poll() is None and s.close())
            if version != MODERN:
                read_only.ask(initialize(version))
            for ident, (who, name, arguments, message) in enumerate([
                    (server, "no_such_tool", {}, "Unknown tool: no_such_tool"),
                    (server, None, {}, "name must be a string"),
                    (read_only, "table_create", {"appId": "1", "name": "x"}, "only reads"),
                    (read_only, "call_operation", {"name": "table_create", "arguments": {"appId": "1"}}, "only reads"),
            ]):
                with self.subTest(version=version, name=name, arguments=arguments):
                    response = self.call(who, ident, version, name, arguments)
                    self.assertError(response, INVALID_PARAMS, ident)
                    self.assertIn(message, response["error"]["message"])


class StartupTest(CliTestCase):
    def run_server(self, *args):
        proc = subprocess.run([MCP_BIN, *args], input=b"", capture_output=True, env=self.env, timeout=30)
        return proc

    def test_bad_command_lines_fail_before_serving(self):
        for args, message in [(["--tools", "record_list,nope"], "未知工具 nope"),
                              (["--tools", "table_delete"], "未知工具 table_delete"),
                              (["--timeout", "0"], "timeout必须为0～10分钟内的时间，例如30s"),
                              (["--output", "csv"], "未知参数 --output；请使用 --help"),
                              (["--yes"], "未知参数 --yes；请使用 --help"),
                              (["--read-only", "--read-only"], "参数重复 --read-only"),
                              (["--tools=a", "--tools", "b"], "参数重复 --tools"),
                              (["--tools"], "参数缺少值 --tools"),
                              (["--profile"], "参数缺少值 --profile"),
                              (["serve"], "命令不存在；请使用 --help"),
                              (["--toolsets", "record,nope"], "未知工具集 nope"),
                              (["--toolsets", "record_list"], "未知工具集 record_list"),
                              # A group whose operations are all disabled offers no tool.
                              (["--toolsets", "notebook"], "未知工具集 notebook"),
                              (["--toolsets="], "参数值为空 --toolsets"),
                              (["--tools="], "参数值为空 --tools"),
                              (["--tools", "record_list,"], "参数值为空 --tools"),
                              (["--toolsets", "all", "--toolsets=default"], "参数重复 --toolsets"),
                              (["--no-discovery", "--no-discovery"], "参数重复 --no-discovery"),
                              (["--read-only", "--tools", "record_create,record_list"],
                               "--read-only 不提供写入工具 record_create"),
                              (["--toolsets", "data", "--tools", "app_create", "--read-only"],
                               "--read-only 不提供写入工具 app_create"),
                              (["--max-concurrent-calls", "0"], CONCURRENCY_RANGE),
                              (["--max-concurrent-calls=17"], CONCURRENCY_RANGE),
                              (["--max-concurrent-calls", "-4"], CONCURRENCY_RANGE),
                              (["--max-concurrent-calls", "four"], CONCURRENCY_RANGE),
                              (["--max-concurrent-calls", "99999999999999999999"], CONCURRENCY_RANGE),
                              (["--max-concurrent-calls="], CONCURRENCY_RANGE),
                              (["--max-concurrent-calls"], "参数缺少值 --max-concurrent-calls"),
                              (["--max-concurrent-calls", "2", "--max-concurrent-calls=3"],
                               "参数重复 --max-concurrent-calls")]:
            with self.subTest(args=args):
                proc = self.run_server(*args)
                self.assertEqual(proc.returncode, EXIT_CODES["INVALID_ARGUMENT"])
                self.assertEqual(proc.stdout, b"")
                error = json.loads(proc.stderr)["error"]
                self.assertEqual((error["code"], error["message"]), ("INVALID_ARGUMENT", message))

    def test_flag_rules_and_which_refusal_comes_first(self):
        def unknown(flag, *suggestions):
            return ("未知参数 " + flag + "；请使用 --help", {"suggestions": list(suggestions), "unknown": [flag]})

        def not_taken(flag):
            return "未知参数 " + flag + "；请使用 --help", None

        for args, (message, details) in [
                # The server's own flags are taken first, from the whole line: their refusals come
                # before any of the command line flags, wherever they stand.
                (["--bogus", "--read-only", "--read-only"], ("参数重复 --read-only", None)),
                (["--json=1", "--read-only", "--read-only"], ("参数重复 --read-only", None)),
                (["--yes", "--yes", "--tools"], ("参数缺少值 --tools", None)),
                (["--profile", "--read-only"], ("参数缺少值 --profile", None)),
                (["--toolsets", "--read-only"], ("参数缺少值 --toolsets", None)),
                (["--version", "--version"], ("参数重复 --version", None)),
                (["--tools=x", "--tools="], ("参数重复 --tools", None)),
                (["--profile", "x", "--profile=y"], ("参数重复 --profile", None)),
                (["-h", "-h"], ("参数重复 --help", None)),
                # A value is the next argument unless it starts with "--"; "-h" is a value there.
                (["--toolsets", "-h"], ("未知工具集 -h", None)),
                (["--toolsets=a=b"], ("未知工具集 a=b", None)),
                (["--max-result-bytes"], ("参数缺少值 --max-result-bytes", None)),
                (["--timeout"], ("参数缺少值 --timeout", None)),
                (["--data"], ("参数缺少值 --data", None)),
                # A bare flag of the server's own given a value is unknown; the command line's
                # --version and --help refuse the value.
                (["--read-only=yes"], unknown("--read-only")),
                (["--no-discovery="], unknown("--no-discovery")),
                (["--read-only", "--read-only=x"], unknown("--read-only")),
                (["--version=1"], ("布尔开关不接受赋值", None)),
                (["--version=", "--read-only"], ("布尔开关不接受赋值", None)),
                (["--help=1"], ("布尔开关不接受赋值", None)),
                (["--yes=1"], ("布尔开关不接受赋值", None)),
                # Suggestions come from the command line's flags, those the server refuses included.
                (["--profle", "x"], unknown("--profle", "--profile")),
                (["--Profile", "x"], unknown("--Profile", "--profile")),
                (["--yess"], unknown("--yess", "--yes")),
                (["--tool", "x"], unknown("--tool")),
                (["--"], unknown("--")),
                (["--=x"], unknown("--")),
                # Then the output format, the command words, and the command line flags the server
                # does not take (in the flag table's order, without suggestions).
                (["--output", "xml", "--yes"],
                 ("output必须为json/table/ndjson/csv", {"suggestions": [], "unknown": ["xml"]})),
                (["serve", "--bogus"], unknown("--bogus")),
                (["serve", "--yes"], ("命令不存在；请使用 --help", None)),
                (["-x"], ("命令不存在；请使用 --help", None)),
                (["--yes", "--json"], not_taken("--json")),
                (["--help", "--yes"], not_taken("--yes")),
                # Then the values: the time limit, the result budget, the toolsets and tools, the
                # number of calls.
                (["--timeout", "bad", "--help"], ("timeout必须为0～10分钟内的时间，例如30s", None)),
                (["--max-result-bytes", "100", "--toolsets", "nope"],
                 ("--max-result-bytes必须为4096～16777216的整数", None)),
                (["--max-result-bytes="], ("--max-result-bytes必须为4096～16777216的整数", None)),
                (["--max-concurrent-calls", "0", "--toolsets", "nope"], ("未知工具集 nope", None)),
                (["--toolsets", "nope", "--tools", "nope2"], ("未知工具集 nope", None)),
                (["--version", "--toolsets", "nope"], ("未知工具集 nope", None))]:
            with self.subTest(args=args):
                proc = self.run_server(*args)
                self.assertEqual((proc.returncode, proc.stdout), (EXIT_CODES["INVALID_ARGUMENT"], b""))
                error = json.loads(proc.stderr)["error"]
                self.assertEqual(error, {"code": "INVALID_ARGUMENT", "message": message,
                                         **({"details": details} if details is not None else {})})
        # "-h" as a value, and empty values that stand for none, start the server.
        for args in [["--profile", "-h"], ["--timeout=", "--profile="]]:
            with self.subTest(args=args):
                proc = self.run_server(*args)
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""))

    def test_end_of_input_ends_the_server(self):
        for args in [["--read-only", "--tools=record_list", "--timeout", "5s"],
                     ["--max-concurrent-calls", "1"], ["--max-concurrent-calls=16"]]:
            with self.subTest(args=args):
                proc = self.run_server(*args)
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""))

    def test_version_prints_one_line_on_standard_output(self):
        cli = subprocess.run([BIN, "version"], capture_output=True, env=self.env, timeout=30)
        version = json.loads(cli.stdout)["data"]["version"]
        for args in [["--version"], ["--version", "--toolsets", "all", "--read-only"]]:
            with self.subTest(args=args):
                proc = self.run_server(*args)
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                                 (0, f"velmora-mcp {version}\n".encode(), b""))

    def test_what_read_only_takes_out_is_reported_as_the_server_starts(self):
        for args, reported in [([], None), (["--read-only", "--tools", "record_list"], None),
                               (["--toolsets", "all", "--read-only"], "key_revoke-self"),
                               (["--read-only"], "field_update, record_create, app_create")]:
            with self.subTest(args=args):
                proc = self.run_server(*args)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                if reported is None:
                    self.assertEqual(proc.stderr, b"")
                else:
                    line = proc.stderr.decode()
                    self.assertRegex(line, r"^velmora-mcp: --read-only leaves out \d+ of the \d+ tools selected, "
                                           r"those that write: [a-z_, -]+\n$")
                    self.assertIn(reported, line)


if __name__ == "__main__":
    unittest.main()
