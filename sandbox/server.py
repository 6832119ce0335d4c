#!/usr/bin/env python3
"""Local stand-in for the platform service, for demos and black-box tests of the CLI.

Run: python3 sandbox/server.py [--port N] [--tls-cert FILE --tls-key FILE]
     [--script FILE] [--rate-limit N]
"""

import argparse
import itertools
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

from scripts import ScriptError, ScriptQueue, parse_scripts, render
from service import JSON_TYPE, Answer, Request, Service
from wire import dumps, loads

DEFAULT_PORT = 43742
LOG_LIMIT = 10_000


class RequestLog:
    """What clients sent, so tests can check headers and bodies exactly."""

    def __init__(self):
        self.lock = threading.Lock()
        self.entries = []

    def record(self, request):
        headers = {}
        for name, value in request.headers.items():
            name = name.lower()
            headers[name] = f"{headers[name]}, {value}" if name in headers else value
        entry = {"method": request.method, "path": request.target, "headers": headers,
                 "body": request.body.decode("utf-8", errors="replace")}
        with self.lock:
            self.entries.append(entry)
            del self.entries[:-LOG_LIMIT]

    def snapshot(self):
        with self.lock:
            return list(self.entries)

    def clear(self):
        with self.lock:
            self.entries.clear()


class Sandbox:
    """The service plus the control endpoints that tests use to steer and observe it."""

    def __init__(self, rate_limit, scripts):
        self.service = Service(rate_limit)
        self.scripts = ScriptQueue()
        self.scripts.add(scripts)
        self.log = RequestLog()
        self.id_lock = threading.Lock()
        self.ids = itertools.count(1)
        self.control = {("POST", "/__script"): self.add_script,
                        ("GET", "/__requests"): self.list_requests,
                        ("POST", "/__reset"): self.reset}

    def next_request_id(self):
        with self.id_lock:
            return f"req-{next(self.ids)}"

    def answer(self, request):
        control = self.control.get((request.method, request.path))
        if control:
            return control(request)
        self.log.record(request)
        request_id = self.next_request_id()
        script = self.scripts.take(request.method, request.path)
        if script:
            return render(script, request, request_id)
        return self.service.answer(request, request_id)

    def add_script(self, request):
        try:
            scripts = parse_scripts(loads(request.body.decode("utf-8")))
        except (ScriptError, ValueError, UnicodeError) as error:
            return _plain(400, {"error": str(error)})
        self.scripts.add(scripts)
        return _plain(200, {"queued": len(scripts)})

    def list_requests(self, request):
        return _plain(200, self.log.snapshot())

    def reset(self, request):
        self.scripts.clear()
        self.log.clear()
        self.service.reset()
        with self.id_lock:
            self.ids = itertools.count(1)
        return _plain(200, {"reset": True})


def _plain(status, value):
    return Answer(status, dumps(value).encode("utf-8"), [("Content-Type", JSON_TYPE)])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "velmora-sandbox/0.1"

    def do_GET(self):
        body = self._read_body()
        request = Request(self.command, urlsplit(self.path).path, self.path, self.headers,
                          body, self.client_address[0])
        answer = self.server.sandbox.answer(request)
        if answer.delay:
            time.sleep(answer.delay)
        try:
            self._send(answer)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True  # the client gave up, as timeout tests make it do

    do_POST = do_PUT = do_PATCH = do_DELETE = do_GET

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return self._read_chunked()
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = 0
        return self.rfile.read(length) if length > 0 else b""

    def _read_chunked(self):
        parts = []
        while True:
            size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass  # trailer fields carry nothing we use
                return b"".join(parts)
            parts.append(self.rfile.read(size))
            self.rfile.readline()

    def _send(self, answer):
        self.send_response(answer.status)
        for name, value in answer.headers:
            if name.lower() != "content-length":
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(answer.body)))
        self.end_headers()
        self.wfile.write(answer.body)

    def log_message(self, format, *args):
        pass  # /__requests is the log


class SandboxServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="Local stand-in for the velmora platform service.")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT, help="0 picks a free port")
    parser.add_argument("--tls-cert", help="PEM certificate; serve HTTPS")
    parser.add_argument("--tls-key", help="PEM private key for --tls-cert")
    parser.add_argument("--script", help="JSON file with canned answers, as for POST /__script")
    parser.add_argument("--rate-limit", type=int, default=0,
                        help="answer 429 above N requests per second per client (0: off)")
    args = parser.parse_args(argv)
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    return args


def load_script_file(path):
    with open(path, encoding="utf-8") as file:
        return parse_scripts(loads(file.read()))


def main(argv=None):
    args = parse_args(argv)
    try:
        scripts = load_script_file(args.script) if args.script else []
    except (OSError, ValueError) as error:
        sys.exit(f"server.py: cannot use script {args.script}: {error}")
    server = SandboxServer(("127.0.0.1", args.port), Handler)
    server.sandbox = Sandbox(args.rate_limit, scripts)
    scheme = "http"
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        # The handshake then runs in the request's thread, not in the accept loop.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
        scheme = "https"
    print(f"listening on {scheme}://127.0.0.1:{server.server_address[1]}/api", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
