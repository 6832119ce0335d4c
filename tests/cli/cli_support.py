"""Shared helpers for the black-box tests: run the built binary in a clean,
private environment and read its JSON lines."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from failures import EXIT_CODES

BIN = os.environ.get("VELMORA_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "velmora")
MCP_BIN = os.environ.get("VELMORA_MCP_BIN") or os.path.join(os.path.dirname(BIN), "velmora-mcp")
SOURCE = os.environ.get("VELMORA_SOURCE") or os.path.join(os.path.dirname(__file__), "..", "..")

MODERN = "2026-07-28"
MODERN_META = {"io.modelcontextprotocol/protocolVersion": MODERN,
               "io.modelcontextprotocol/clientCapabilities": {}}

# Variables of the caller's environment that would change what the binary does.
_SCRUBBED = ("VELMORA_API_KEY", "VELMORA_ACCESS_TOKEN", "VELMORA_API_URL", "VELMORA_TENANT",
             "VELMORA_CONFIG_DIR", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "VELMORA_DEBUG")


# For `assertErrorLine`: the line carries details, checked elsewhere.
ANY_DETAILS = object()


def error_line(code, message, meta=None, details=None):
    """The exact error line of a failure, with details when given."""
    error = {"code": code, "message": message}
    if details is not None:
        error["details"] = dict(sorted(details.items()))
    envelope = {"ok": False, "error": error, "meta": meta}
    return json.dumps(envelope, ensure_ascii=False, separators=(",", ":")) + "\n"


def mcp_answers(methods, env, binary=MCP_BIN):
    """What the server answers to one stateless request per method, in order,
    when standard input ends after them."""
    lines = [json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": {"_meta": MODERN_META}})
             for i, method in enumerate(methods)]
    proc = subprocess.run([binary], input="".join(line + "\n" for line in lines), capture_output=True, text=True,
                          env=env, timeout=60)
    return proc.returncode, [json.loads(line) for line in proc.stdout.splitlines()], proc.stderr


class Result:
    def __init__(self, code, stdout, stderr):
        self.code = code
        self.stdout = stdout
        self.stderr = stderr

    @property
    def out(self):
        return self.stdout.decode("utf-8")

    @property
    def err(self):
        return self.stderr.decode("utf-8")

    def json(self):
        """The JSON value on standard output."""
        return json.loads(self.out)

    def error(self):
        """The error envelope: the last JSON line on standard error."""
        lines = [line for line in self.err.splitlines() if line.startswith("{")]
        return json.loads(lines[-1])


class CliTestCase(unittest.TestCase):
    """Each test gets a fresh HOME; `env` holds the variables of every run."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="velmora-test-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = {k: v for k, v in os.environ.items() if k not in _SCRUBBED}
        self.env["HOME"] = self.home

    def run_cli(self, *args, env=None, input=b"", cwd=None, timeout=60):
        full_env = dict(self.env)
        full_env.update(env or {})
        full_env = {k: v for k, v in full_env.items() if v is not None}
        if isinstance(input, str):
            input = input.encode("utf-8")
        proc = subprocess.run([BIN, *args], input=input, capture_output=True,
                              env=full_env, cwd=cwd or self.home, timeout=timeout)
        return Result(proc.returncode, proc.stdout, proc.stderr)

    def assertFailure(self, result, code, message=None, exit_code=None):
        """The run failed with one error line of this code and message. The exit
        code is the code's own; a failure that carries the HTTP status of the
        service's answer names its exit code (`http_exit`)."""
        self.assertEqual(result.code, EXIT_CODES[code] if exit_code is None else exit_code, result.err)
        envelope = result.error()
        self.assertFalse(envelope["ok"])
        self.assertEqual(envelope["error"]["code"], code, result.err)
        if message is not None:
            self.assertEqual(envelope["error"]["message"], message)
        return envelope

    def assertErrorLine(self, result, code, message, meta=None, details=None):
        """The run failed with the code's exit code, nothing on standard output
        and exactly this one error line on standard error: without details,
        with exactly `details`, or with any (ANY_DETAILS), which other tests
        check."""
        err = result.err
        if details is ANY_DETAILS:
            envelope = json.loads(err)
            self.assertIn("details", envelope["error"], err)
            details = envelope["error"]["details"]
        self.assertEqual((result.code, result.out, err),
                         (EXIT_CODES[code], "", error_line(code, message, meta, details)))
