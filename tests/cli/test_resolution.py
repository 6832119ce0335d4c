"""Command line parsing, resolution of command words to catalog entries, and doctor."""
import os
import unittest

from cli_support import ANY_DETAILS, CliTestCase

UNKNOWN = "命令不存在；请使用velmora help"
API_FORM = "api只接受注册operationId"
REASON_CONDITIONAL = "现有业务服务尚未提供可靠的条件修改，能力暂未启用"
REASON_RUNTIME = "该操作尚未接入可验证的运行时，能力暂未启用"
VERSION_ENVELOPE = '{"ok":true,"data":{"version":"0.1.0"},"meta":{"cliVersion":"0.1.0"}}\n'
META_LINE = '{"meta":{"cliVersion":"0.1.0"}}\n'

USAGE = "\n".join([
    "Velmora CLI — app design, automation and data analysis for users and AI agents",
    "",
    "Usage: velmora <group> <command> [flags]",
    "",
    "auth login --key-stdin [--tenant <code>] [--base-url <url>]",
    "auth login --token-stdin [--tenant <code>] [--base-url <url>] [--team <id>]",
    "auth status | validate | whoami | permissions | logout",
    "config list | use --name <profile> | delete --name <profile>",
    "team / member / app / table / view / field / record / data",
    "app create                          Create an empty application in the current team",
    "field types                         Field schema, value and analysis capabilities",
    "formula catalog | generate | status | cancel | validate | test",
    "automation catalog | list | get | validate | save | status",
    "design catalog | list | get | create | validate | save | publish | runtime",
    "key current | list | usage | revoke-self",
    "capabilities                        Server capabilities and limits",
    "api <operationId> --data @file.json  Registered operations only",
    "skill list | show | install | update | remove | doctor",
    "help [command|permissions|output|errors]",
    "schema <command> --json              Offline command contract",
    "version | doctor",
    "",
    "Examples:",
    "  velmora field types",
    "  velmora table create --app <appId> --name Orders --idempotency-key <uuid>",
    "  velmora field create --table <tableId> --name Amount --type number --idempotency-key <uuid>",
    "  velmora formula generate --table <tableId> --data @prompt.json --idempotency-key <uuid>",
    "  velmora record list --table <tableId> --data @query.json",
    "  velmora data aggregate --table <tableId> --data @aggregate.json",
    "",
    "Global: --profile --base-url --tenant --team --output json|table|ndjson|csv --timeout 30s",
    "Default service: http://localhost:43742/api (override with --base-url or VELMORA_API_URL for a new connection).",
    "Default tenant: velmora (override with --tenant or VELMORA_TENANT for a new connection).",
    "Authentication: use either VELMORA_API_KEY or VELMORA_ACCESS_TOKEN; persistent credentials use a system store.",
    "No password login or automatic token refresh. Key management requires a personal key.",
    "Add --help to any command. field list returns authorized business fields; schema shows offline command contracts.",
]) + "\n"


class ResolutionTestCase(CliTestCase):
    def assertRefused(self, args, code, message, meta=None, details=None):
        self.assertErrorLine(self.run_cli(*args), code, message, meta, details)


class CommandResolution(ResolutionTestCase):
    def test_unknown_commands(self):
        for args in [["-x"], ["-"], ["version", "extra"], ["doctor", "extra"], ["auth", "login", "extra"],
                     ["auth"], ["Record", "list"], ["record"], ["record", "list", "extra"],
                     ["record  list"], ["", "record", "list"], ["record", "list", ""]]:
            with self.subTest(args=args):
                self.assertRefused(args, "UNSUPPORTED_OPERATION", UNKNOWN, details=ANY_DETAILS)
        # An operation id that names nothing is refused alike, without words to suggest for.
        for args in [["api", "API-033"], ["api", "Records.query"], ["api", "auth validate"]]:
            with self.subTest(args=args):
                self.assertRefused(args, "UNSUPPORTED_OPERATION", UNKNOWN)

    def test_api_needs_exactly_one_operation_id(self):
        for args in [["api"], ["api", "a", "b"], ["api", "records.query", "extra"], ["api", "--yes"]]:
            with self.subTest(args=args):
                self.assertRefused(args, "INVALID_ARGUMENT", API_FORM)

    def test_disabled_commands_are_refused_with_their_reason(self):
        cases = [
            (["table", "delete"], "tables.delete", REASON_CONDITIONAL),
            (["table", "delete", "--yes", "--id", "1"], "tables.delete", REASON_CONDITIONAL),
            (["api", "tables.delete", "--yes"], "tables.delete", REASON_CONDITIONAL),
            (["api", "record update"], "records.update", REASON_CONDITIONAL),
            (["notebook", "list", "--dry-run"], "notebooks.page", REASON_RUNTIME),
            # Refused before any input is read.
            (["record", "import", "--data", "@missing.json"], "records.import", REASON_RUNTIME),
        ]
        for args, op, reason in cases:
            with self.subTest(args=args):
                self.assertRefused(args, "UNSUPPORTED_OPERATION", reason, {"operation": op})

    def test_enabled_operations_are_resolved(self):
        # These run the operation; here only their resolution is checked.
        for args in [["api", "records.query"], ["api", "record list"], ["auth", "validate"],
                     ["auth", "whoami"], ["capabilities"]]:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assertNotEqual(result.code, 0)
                message = result.error()["error"]["message"]
                self.assertNotIn(message, (UNKNOWN, API_FORM))


class Doctor(ResolutionTestCase):
    def test_report(self):
        want = ('{"ok":true,"data":{"config":"user-only","credentialStore":"Secret Service (secret-tool)",'
                '"note":"本地诊断不发送PAT；使用auth whoami验证远端","registryOperations":74,"version":"0.1.0"},'
                '"meta":{"cliVersion":"0.1.0"}}\n')
        result = self.run_cli("doctor")
        self.assertEqual((result.code, result.out, result.err), (0, want, ""))

    def test_reads_no_configuration_or_credential(self):
        config_dir = os.path.join(self.home, "conf")
        os.mkdir(config_dir)
        with open(os.path.join(config_dir, "config.json"), "w") as f:
            f.write("{not json")
        result = self.run_cli("doctor", env={"VELMORA_CONFIG_DIR": config_dir,
                                             "VELMORA_API_KEY": "malformed",
                                             "VELMORA_ACCESS_TOKEN": "also-malformed"})
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.json()["data"]["registryOperations"], 74)


class Parsing(ResolutionTestCase):
    def test_flag_syntax_failures(self):
        cases = [
            (["--bogus"], "未知参数 --bogus；请使用 --help"),
            (["version", "--Output", "json"], "未知参数 --Output；请使用 --help"),
            (["--"], "未知参数 --；请使用 --help"),
            (["---"], "未知参数 ---；请使用 --help"),
            (["--=x"], "未知参数 --；请使用 --help"),
            (["version", "--name", "a", "--name", "b"], "参数重复 --name"),
            (["--name=", "--name", "b"], "参数重复 --name"),
            (["--yes", "-h", "--yes"], "参数重复 --yes"),
            (["-h", "--help"], "参数重复 --help"),
            # A repeat is refused before the value a boolean flag must not have.
            (["--json", "--json=x"], "参数重复 --json"),
            # "-h" after a valued flag is its value, not --help.
            (["--profile", "-h", "--profile", "x"], "参数重复 --profile"),
            (["--yes=true"], "布尔开关不接受赋值"),
            (["version", "--json="], "布尔开关不接受赋值"),
            (["version", "--profile"], "参数缺少值 --profile"),
            (["--profile", "--json", "version"], "参数缺少值 --profile"),
            # The first failure wins, even before the output check.
            (["--output", "xml", "--bogus"], "未知参数 --bogus；请使用 --help"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                # An unknown flag also names itself and the nearest flags in the details.
                details = ANY_DETAILS if message.startswith("未知参数") else None
                self.assertRefused(args, "INVALID_ARGUMENT", message, details=details)

    def test_bad_output_format_comes_before_anything_else(self):
        for args in [["--output", "xml"], ["version", "--output", "xml"], ["--output=JSON", "help"],
                     ["schema", "--output", "yaml"], ["record", "list", "--help", "--output", "text"],
                     ["nosuch", "command", "--output", "xml"], ["doctor", "--output", " json"]]:
            with self.subTest(args=args):
                self.assertRefused(args, "INVALID_ARGUMENT", "output必须为json/table/ndjson/csv", details=ANY_DETAILS)

    def test_usage_without_command_words(self):
        for args in [[], ["--help"], ["-h"], ["--json"], ["--output", "csv"], ["--yes", "--profile", "x"]]:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assertEqual((result.code, result.out, result.err), (0, USAGE, ""))

    def test_version_outputs(self):
        cases = [
            # (args, stdout, stderr)
            (["version"], VERSION_ENVELOPE, ""),
            (["version", "--output="], VERSION_ENVELOPE, ""),
            (["version", "--output", "json"], VERSION_ENVELOPE, ""),
            (["--json", "version", "--output", "csv"], VERSION_ENVELOPE, ""),
            (["version", "--yes", "--dry-run"], VERSION_ENVELOPE, ""),
            (["version", "--profile", "-h"], VERSION_ENVELOPE, ""),
            (["--data=--x", "version"], VERSION_ENVELOPE, ""),
            (["version", "--output", "table"], "version\n0.1.0\n", META_LINE),
            (["version", "--output", "csv"], "version\n0.1.0\n", META_LINE),
            (["--output=ndjson", "version"], '{"version":"0.1.0"}\n', META_LINE),
        ]
        for args, out, err in cases:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assertEqual((result.code, result.out, result.err), (0, out, err))

    def test_flags_may_stand_among_the_words(self):
        result = self.run_cli("record", "--table", "T", "list", "--output", "table", "--help")
        self.assertEqual(result.code, 0, result.err)
        self.assertTrue(result.out.startswith("velmora record list\n"), result.out)


if __name__ == "__main__":
    unittest.main()
