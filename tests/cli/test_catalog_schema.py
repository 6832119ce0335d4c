"""Checks of the operation catalog compiled into velmora (data/catalog.json).

The client reads only "properties" and "required" of each input schema, so a
broken schema or an example that contradicts it would only surface in the
contract output or at the service. These tests read the source file directly.
"""
import collections
import json
import os
import re
import unittest

from jsonschema import Draft202012Validator

SOURCE = os.environ.get("VELMORA_SOURCE") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..")
CATALOG_PATH = os.path.join(SOURCE, "data", "catalog.json")

ENTRY_MEMBERS = ["id", "op", "method", "path", "scope", "stage", "command", "enabled", "write",
                 "idempotent", "description", "reason", "example", "inputSchema"]
SCHEMA_MEMBERS = ["$schema", "type", "additionalProperties", "properties", "required",
                  "x-runtime-enabled"]
DRAFT_2020_12 = "https://json-schema.org/draft/2020-12/schema"
REASON_CONDITIONAL = "现有业务服务尚未提供可靠的条件修改，能力暂未启用"
REASON_RUNTIME = "该操作尚未接入可验证的运行时，能力暂未启用"
PAGED_DISABLED = {"notebooks.page", "jobs.page", "artifacts.page"}
REVISION = "0" * 64


def unique_members(pairs):
    keys = [k for k, _ in pairs]
    duplicates = [k for k, n in collections.Counter(keys).items() if n > 1]
    if duplicates:
        raise ValueError("duplicate member names: %s" % duplicates)
    return dict(pairs)


def integers_only(text):
    raise ValueError("non-integer number %s" % text)


def load_catalog():
    with open(CATALOG_PATH, encoding="utf-8") as f:
        return json.load(f, object_pairs_hook=unique_members, parse_float=integers_only)


CATALOG = load_catalog()
OPERATIONS = CATALOG["operations"]
BY_OP = {entry["op"]: entry for entry in OPERATIONS}


def placeholders(path):
    return [s[1:-1] for s in path.split("/") if len(s) >= 2 and s[0] == "{" and s[-1] == "}"]


def schema_errors(op, body):
    return list(Draft202012Validator(BY_OP[op]["inputSchema"]).iter_errors(body))


class DocumentShape(unittest.TestCase):
    def test_top_level_members(self):
        self.assertEqual(list(CATALOG), ["schemaVersion", "cliVersion", "operations"])
        self.assertEqual(CATALOG["schemaVersion"], 1)
        self.assertEqual(CATALOG["cliVersion"], "0.1.0")

    def test_text_is_plain_utf8(self):
        with open(CATALOG_PATH, encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn("\\u", text, "non-ASCII must be written as itself")

    def test_entry_members_in_order_with_types(self):
        kinds = {"enabled": bool, "write": bool, "idempotent": bool,
                 "example": dict, "inputSchema": dict}
        for n, entry in enumerate(OPERATIONS, 1):
            with self.subTest(row=n, op=entry.get("op")):
                self.assertEqual(list(entry), ENTRY_MEMBERS)
                for member in ENTRY_MEMBERS:
                    self.assertIsInstance(entry[member], kinds.get(member, str), member)


class LookupKeys(unittest.TestCase):
    def test_ops_and_commands_are_unique_and_disjoint(self):
        ops = [e["op"] for e in OPERATIONS]
        commands = [e["command"] for e in OPERATIONS]
        self.assertEqual(len(set(ops)), len(ops))
        self.assertEqual(len(set(commands)), len(commands))
        self.assertEqual(set(ops) & set(commands), set())

    def test_op_and_command_forms(self):
        for e in OPERATIONS:
            with self.subTest(op=e["op"]):
                self.assertRegex(e["op"], r"^[a-z][A-Za-z]*\.[a-z][A-Za-z]*$")
                if e["command"] == "capabilities":
                    continue
                self.assertRegex(e["command"], r"^[a-z][a-z-]* [a-z][a-z-]*$")
        self.assertEqual([e["op"] for e in OPERATIONS if " " not in e["command"]],
                         ["operations.capabilities"])


class EntryRules(unittest.TestCase):
    def test_reason_is_empty_exactly_for_enabled(self):
        conditional = {"tables.update", "tables.delete", "fields.delete",
                       "records.update", "records.delete"}
        for e in OPERATIONS:
            with self.subTest(op=e["op"]):
                if e["enabled"]:
                    self.assertEqual(e["reason"], "")
                else:
                    want = REASON_CONDITIONAL if e["op"] in conditional else REASON_RUNTIME
                    self.assertEqual(e["reason"], want)

    def test_runtime_flag_mirrors_enabled(self):
        for e in OPERATIONS:
            with self.subTest(op=e["op"]):
                self.assertIs(e["inputSchema"]["x-runtime-enabled"], e["enabled"])

    def test_paths_and_placeholders(self):
        allowed_orders = [[], ["id"], ["tableId"], ["tableId", "id"]]
        for e in OPERATIONS:
            with self.subTest(op=e["op"]):
                path = e["path"]
                self.assertTrue(path.startswith("/open/v1/"))
                self.assertIn(e["method"], {"GET", "POST", "PATCH", "DELETE"})
                names = placeholders(path)
                self.assertIn(names, allowed_orders)
                # Braces anywhere but around a whole segment would not be substituted.
                self.assertEqual(path.count("{"), len(names))
                self.assertEqual(path.count("}"), len(names))

    def test_description_and_scope_are_never_empty(self):
        for e in OPERATIONS:
            with self.subTest(op=e["op"]):
                self.assertTrue(e["description"])
                self.assertTrue(e["scope"])

    def test_get_operations_take_no_body(self):
        # A GET with any body member is refused locally, so its schema and example must be empty.
        for e in OPERATIONS:
            if e["method"] == "GET":
                with self.subTest(op=e["op"]):
                    self.assertEqual(e["inputSchema"]["properties"], {})
                    self.assertEqual(e["example"], {})


class InputSchemas(unittest.TestCase):
    def test_every_schema_is_valid_draft_2020_12(self):
        for e in OPERATIONS:
            with self.subTest(op=e["op"]):
                Draft202012Validator.check_schema(e["inputSchema"])

    def test_fixed_schema_members(self):
        with_defs = {"records.query", "data.aggregate"}
        for e in OPERATIONS:
            schema = e["inputSchema"]
            with self.subTest(op=e["op"]):
                want = SCHEMA_MEMBERS + (["$defs"] if e["op"] in with_defs else [])
                self.assertEqual(sorted(schema), sorted(want))
                self.assertEqual(schema["$schema"], DRAFT_2020_12)
                self.assertEqual(schema["type"], "object")
                self.assertIs(schema["additionalProperties"], False)
                self.assertIsInstance(schema["properties"], dict)
                self.assertIsInstance(schema["required"], list)
                self.assertEqual(len(set(schema["required"])), len(schema["required"]))
                self.assertLessEqual(set(schema["required"]), set(schema["properties"]))

    def test_disabled_schemas_are_empty_except_paged(self):
        for e in OPERATIONS:
            if e["enabled"]:
                continue
            schema = e["inputSchema"]
            with self.subTest(op=e["op"]):
                if e["op"] in PAGED_DISABLED:
                    self.assertEqual(schema["properties"], {"pageNo": {}, "pageSize": {}})
                    self.assertEqual(schema["required"], ["pageNo", "pageSize"])
                else:
                    self.assertEqual(schema["properties"], {})
                    self.assertEqual(schema["required"], [])

    def test_examples_validate_against_their_schema(self):
        for e in OPERATIONS:
            if e["example"]:
                with self.subTest(op=e["op"]):
                    self.assertEqual(schema_errors(e["op"], e["example"]), [])

    def test_schemas_constrain_bodies(self):
        ok = {"limit": 200}
        cases = [
            # (op, body, accepted)
            ("records.query", {"limit": 201}, False),
            ("records.query", {"limit": 0}, False),
            ("records.query", {"limit": 200, "cursor": None, "filter": None, "viewId": None}, True),
            ("records.query", dict(ok, sort=[{"fieldId": "1"}]), False),
            ("records.query", dict(ok, viewId="1"), False),
            ("records.query", dict(ok, select=["1", "1"]), False),
            ("records.query", dict(ok, filter={"op": "and", "conditions": [
                {"op": "eq", "fieldId": "1", "value": ["a", 1, True, None]}]}), True),
            ("records.query", dict(ok, filter={"op": "and", "conditions": [{"op": "like"}]}), False),
            ("records.query", dict(ok, filter={"op": "or", "conditions": []}), False),
            ("records.query", dict(ok, filter={"op": "eq", "field": "1"}), False),
            ("records.query", dict(ok, filter={"op": "in", "value": [[1]]}), False),
            ("auth.permissions", {"resourceType": "TABLE", "resourceId": "9999999999999999999"}, True),
            ("auth.permissions", {"resourceType": "TABLE", "resourceId": "0123"}, False),
            ("auth.permissions", {"resourceType": "TABLE", "resourceId": "12345678901234567890"}, False),
            ("auth.permissions", {"resourceType": "table", "resourceId": "1"}, False),
            ("tables.page", {"appId": "1", "pageNo": 1, "pageSize": 20, "extra": 1}, False),
            ("keys.page", {"pageNo": 1, "pageSize": 20, "sortOrder": "desc"}, False),
            ("keys.page", {"pageNo": 1, "pageSize": 201}, False),
            ("keys.usage", {"pageNo": 1, "pageSize": 20, "sortField": "sortNo"}, False),
            ("keys.current", {"anything": 1}, False),
            ("tables.create", {"appId": "1", "name": "x", "folderId": "2"}, False),
            ("tables.create", {"appId": "1", "name": ""}, False),
            ("records.create", {"values": {"1": ["a", "b"], "2": 3.5, "3": None}}, True),
            ("records.create", {"values": {}}, False),
            ("records.create", {"values": {"01": "x"}}, False),
            ("records.create", {"values": {"1": ["a", "a"]}}, False),
            ("records.create", {"values": {"1": [1]}}, False),
            ("records.create", {"values": {"1": {"nested": True}}}, False),
            ("fields.create", {"name": "n", "type": "text", "options": [{"key": "a", "value": "A",
                                                                        "color": "#A0b1C2"}]}, True),
            ("fields.create", {"name": "n", "type": "text", "options": [{"key": "a", "value": "A",
                                                                        "color": "red"}]}, False),
            ("fields.create", {"name": "n", "type": "text", "config": {"precision": 13}}, False),
            ("fields.create", {"name": "n", "type": "text", "config": {"colour": "red"}}, False),
            ("fields.create", {"name": "n", "type": "rich"}, False),
            ("fields.update", {"name": "n"}, False),
            ("fields.update", {"expectedVersion": 2147483648}, False),
            ("data.aggregate", {"metrics": [{"op": "count", "alias": "1x"}], "groupBy": []}, False),
            ("data.aggregate", {"metrics": [{"op": "count", "alias": "n"}],
                                "groupBy": ["1", "2", "3", "4"]}, False),
            ("data.aggregate", {"metrics": [], "groupBy": []}, False),
            ("data.aggregate", {"metrics": [{"op": "count", "alias": "n"}], "groupBy": [],
                                "filter": {"op": "isEmpty", "fieldId": "1"}}, True),
            ("data.aggregate", {"metrics": [{"op": "count", "alias": "n"}], "groupBy": [],
                                "filter": {"op": "like"}}, False),
            ("data.profile", {"fields": [], "maxRecords": 10001}, False),
            ("design.publish", {"expectedRevision": "A" * 64}, False),
            ("design.publish", {"expectedRevision": REVISION[1:]}, False),
            ("automations.validate", {"appId": "10", "ruleName": "r", "triggerType": "on_create",
                                      "triggerJson": {}, "actionsJson": []}, False),
            ("automations.status", {"appId": "10", "enabled": "true",
                                    "expectedRevision": REVISION}, False),
            ("apps.create", {"name": "x" * 101}, False),
            ("notebooks.page", {"pageNo": "any", "pageSize": None}, True),
            ("notebooks.page", {"pageNo": 1}, False),
        ]
        for op, body, accepted in cases:
            with self.subTest(op=op, body=body):
                self.assertEqual(schema_errors(op, body) == [], accepted)


if __name__ == "__main__":
    unittest.main()
