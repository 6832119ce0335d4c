"""Request bodies and paths as the service receives them, built from --data and
the flags; refused input never leaves the machine."""

import json
import os
import unittest

from sandbox_support import ORDERS, SandboxTestCase

LIMIT = 10485760
# More members than the reader checks for repeats one by one, with short names
# out of byte order ("k10" before "k2"): read, then refused member by member.
EIGHTEEN_MEMBERS = json.dumps({f"k{i}": 1 for i in range(18)})


class RequestInput(SandboxTestCase):
    def sent(self, *args, input=b""):
        """The one request that the command sent: its path and decoded body."""
        result = self.run_cli(*args, input=input)
        self.assertEqual(result.code, 0, result.err)
        [request] = self.sandbox.requests()
        self.sandbox.reset()
        return request["path"], json.loads(request["body"]) if request["body"] else None

    def test_bodies_and_paths_on_the_wire(self):
        query = f"/api/open/v1/tables/{ORDERS}/records/query"
        cases = [
            (("record", "list", "--table", ORDERS), query, {"limit": 100}),
            (("record", "list", "--table", ORDERS, "--data", '{"limit":5}', "--limit", "7"), query, {"limit": 7}),
            (("record", "list", "--table", ORDERS, "--select", "1794000000000000001,1794000000000000002"),
             query, {"limit": 100, "select": ["1794000000000000001", "1794000000000000002"]}),
            (("key", "list"), "/api/open/v1/keys/page-query", {"pageNo": 1, "pageSize": 20}),
            (("member", "list", "--page-size", "+2"), "/api/open/v1/members/page-query",
             {"pageNo": 1, "pageSize": 2}),
            (("auth", "whoami"), "/api/open/v1/me", None),
        ]
        for args, path, body in cases:
            with self.subTest(args=args):
                self.assertEqual(self.sent(*args), (path, body))

    def test_data_from_standard_input_and_files(self):
        path = os.path.join(self.home, "query.json")
        with open(path, "w") as f:
            f.write('{"limit": 3, "filter": null}')
        for args, stdin in ((("--data", "@-"), b'{"limit":3,"filter":null}'), (("--data", "@" + path), b"")):
            with self.subTest(args=args):
                _, body = self.sent("record", "list", "--table", ORDERS, *args, input=stdin)
                self.assertEqual(body, {"limit": 3, "filter": None})

    def test_refused_input_sends_nothing(self):
        cases = [
            (("field", "update", "--id", "x"), "必须提供有效路径参数 --table"),
            (("team", "get", "--id", "a/b"), "必须提供有效路径参数 --id"),
            (("app", "list", "--id", "5"), "此命令不接受 --id"),
            (("app", "list", "--page", "0"), "整数参数无效 --page"),
            (("app", "list", "--table", "7"), "命令不支持输入字段 tableId"),
            (("key", "list", "--data", '{"pageNo":null}'), "缺少必填字段 pageNo"),
            (("auth", "whoami", "--name", "x"), "命令不支持输入字段 name"),
            (("record", "list", "--table", ORDERS, "--data", "@"), "无法读取JSON文件"),
            (("record", "list", "--table", ORDERS, "--data", "[]"), "输入必须为单个JSON对象"),
            (("api", "apps.create", "--data", EIGHTEEN_MEMBERS, "--dry-run"), "命令不支持输入字段 k0"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assertIsNone(self.assertFailure(result, "INVALID_ARGUMENT", message)["meta"])
        self.assertEqual(self.sandbox.requests(), [])

    def test_ten_mebibyte_bound(self):
        path = os.path.join(self.home, "big.json")
        for size, accepted in ((LIMIT, True), (LIMIT + 1, False)):
            with self.subTest(size=size):
                text = b'{"limit":5}'
                with open(path, "wb") as f:
                    f.write(text + b" " * (size - len(text)))
                result = self.run_cli("record", "list", "--table", ORDERS, "--data", "@" + path)
                if accepted:
                    self.assertEqual(result.code, 0, result.err)
                    self.assertEqual(json.loads(self.sandbox.requests()[0]["body"]), {"limit": 5})
                else:
                    self.assertFailure(result, "INVALID_ARGUMENT", "JSON输入超过10MiB或读取失败")
                    self.assertEqual(self.sandbox.requests(), [])
                self.sandbox.reset()


if __name__ == "__main__":
    unittest.main()
