"""A call that gets no answer says why and where in the error's details; the
code, message and exit code stay those of the failure."""

import os
import socket
import threading
import unittest

from cli_support import CliTestCase

KEY = "vel_1001_sandbox-demo-key_0123456789-abcdefghijKLMNO"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY")


class Listener:
    """A local port that accepts connections and then does `behaviour` with each:
    "close" hangs up at once, "silent" holds the connection without a word."""

    def __init__(self, behaviour):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.behaviour = behaviour
        self.held = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            if self.behaviour == "close":
                conn.close()
            else:
                self.held.append(conn)

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


def closed_port():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    sock.close()
    return port


class TransportCauseTest(CliTestCase):
    def setUp(self):
        super().setUp()
        for name in PROXY_VARIABLES:
            self.env.pop(name, None)
        self.env["VELMORA_API_KEY"] = KEY
        self.env["VELMORA_CONFIG_DIR"] = os.path.join(self.home, "config")

    def listener(self, behaviour):
        listener = Listener(behaviour)
        self.addCleanup(listener.close)
        return listener.port

    def test_each_cause_is_named_with_the_host(self):
        refused = closed_port()
        cases = [
            # (name, base URL, extra environment, code, cause, host)
            ("refused", f"http://127.0.0.1:{refused}/api", {}, "NETWORK_ERROR", "connection_refused", "127.0.0.1"),
            ("reset", f"http://127.0.0.1:{self.listener('close')}/api", {}, "NETWORK_ERROR", "connection_reset",
             "127.0.0.1"),
            ("timeout", f"http://127.0.0.1:{self.listener('silent')}/api", {}, "DEADLINE_EXCEEDED", "timeout",
             "127.0.0.1"),
            ("tls", f"https://127.0.0.1:{self.listener('close')}/api", {}, "NETWORK_ERROR", "tls", "127.0.0.1"),
            ("name lookup", "https://velmora.invalid/api", {}, "NETWORK_ERROR", "name_lookup", "velmora.invalid"),
            ("proxy", "https://velmora.invalid/api", {"HTTPS_PROXY": f"http://127.0.0.1:{refused}"},
             "NETWORK_ERROR", "proxy", "velmora.invalid"),
            ("exempt from the proxy", f"http://127.0.0.1:{refused}/api",
             {"http_proxy": f"http://127.0.0.1:{refused}", "no_proxy": "127.0.0.1"},
             "NETWORK_ERROR", "connection_refused", "127.0.0.1"),
        ]
        for name, base, extra, code, cause, host in cases:
            with self.subTest(name):
                result = self.run_cli("record", "list", "--table", "7", "--base-url", base, "--timeout", "2s",
                                      env=extra)
                envelope = self.assertFailure(result, code, "请求未取得可确认结果")
                self.assertEqual(envelope["error"]["details"], {"cause": cause, "host": host})
                self.assertEqual(result.out, "")

    def test_a_write_keeps_its_outcome_and_key_beside_the_cause(self):
        port = closed_port()
        result = self.run_cli("record", "create", "--table", "7", "--values", "{}", "--idempotency-key",
                              "retry-key-0001", "--base-url", f"http://127.0.0.1:{port}/api")
        envelope = self.assertFailure(result, "NETWORK_ERROR", "请求未取得可确认结果")
        self.assertEqual(envelope["error"]["details"],
                         {"cause": "connection_refused", "host": "127.0.0.1", "idempotencyKey": "retry-key-0001",
                          "outcome": "UNKNOWN"})


if __name__ == "__main__":
    unittest.main()
