"""Runs the stand-in service for the black-box tests and talks to its control
endpoints."""

import json
import os
import shutil
import subprocess
import sys
import urllib.request

from cli_support import SOURCE, CliTestCase

DEMO_KEY = "vel_1001_sandbox-demo-key_0123456789-abcdefghijKLMNO"
DEMO_TOKEN = "vsess_demo.sandbox_user_1001.local-only-signature"
DEMO_TEAM = "1790000000000000001"
ORDERS = "1793000000000000001"
PRODUCTS = "1793000000000000003"


def throwaway_tls(directory):
    """Makes a throwaway certificate authority and a certificate for localhost
    signed by it in `directory`; returns the paths (authority, certificate, key),
    or None when openssl is not installed."""
    if not shutil.which("openssl"):
        return None
    path = lambda name: os.path.join(directory, name)
    ca_key, ca_cert = path("ca.key"), path("ca.pem")
    key, csr, cert, ext = path("server.key"), path("server.csr"), path("server.pem"), path("ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=velmora test authority", "-keyout", ca_key, "-out", ca_cert], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                    "-keyout", key, "-out", csr], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
                    "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", cert], **quiet)
    return ca_cert, cert, key


class Sandbox:
    def __init__(self, *extra_args):
        server = os.path.join(SOURCE, "sandbox", "server.py")
        self.proc = subprocess.Popen([sys.executable, server, "--port", "0", *extra_args],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("listening on "):
            self.proc.kill()
            raise RuntimeError("sandbox did not start: " + line)
        self.base = line[len("listening on "):]
        self.root = self.base[:-len("/api")].replace("https://", "http://")

    def control(self, method, path, payload=None, text=None):
        data = json.dumps(payload).encode() if payload is not None else text.encode() if text is not None else None
        request = urllib.request.Request(self.root + path, data=data, method=method)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read() or b"null")

    def script(self, *entries):
        self.control("POST", "/__script", list(entries))

    def script_text(self, text):
        """Queues entries written as JSON text: decimals json.dumps would round keep their digits."""
        self.control("POST", "/__script", text=text)

    def reset(self):
        self.control("POST", "/__reset", {})

    def requests(self):
        return self.control("GET", "/__requests")

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


class SandboxTestCase(CliTestCase):
    """One stand-in service for the class; each test starts from a reset one and
    runs with the demo key and the service's address in its environment."""

    sandbox_args = ()

    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(*cls.sandbox_args)

    @classmethod
    def tearDownClass(cls):
        cls.sandbox.stop()

    def setUp(self):
        super().setUp()
        self.sandbox.reset()
        self.env["VELMORA_API_URL"] = self.sandbox.base
        self.env["VELMORA_API_KEY"] = DEMO_KEY
