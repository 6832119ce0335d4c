"""Helpers for the profile and credential tests: a fake `secret-tool`, a real
private Secret Service, a recording stand-in for the platform service, and the
configuration file."""

import errno
import hashlib
import http.server
import json
import mmap
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time

KEY = "vel_7_" + "A" * 21 + "_-" + "b" * 20
OTHER_KEY = "vel_8_" + "C" * 43
TOKEN = "header01.payload02.signature03"
DEFAULT_URL = "http://localhost:43742/api"
# The lock file that serialises saves of the configuration; it holds no data.
CONFIG_LOCK = ".config.lock"

# Failures several credential suites expect: (code, message).
NOTHING_STORED = ("CREDENTIAL_INVALID", "系统凭据库中没有可用登录，请auth login或使用受绑定环境变量")
MALFORMED = ("CREDENTIAL_INVALID", "凭据格式或类型无效")
UNAVAILABLE = ("CREDENTIAL_STORE_UNAVAILABLE", "系统凭据库不可用；不会降级到明文文件。可使用环境变量及--no-store")
LOGOUT_FAILED = ("CREDENTIAL_STORE_ERROR", "无法删除系统凭据，请检查凭据库")
PROFILE_NAME = ("INVALID_ARGUMENT", "profile名称无效")
HTTPS_ONLY = ("INVALID_ARGUMENT", "远端服务必须使用HTTPS；HTTP仅允许默认发布地址或本机回环地址")
BAD_TENANT = ("INVALID_ARGUMENT", "tenant必须为有效租户code")
BAD_TEAM = ("INVALID_ARGUMENT", "--team仅适用于用户Token，且必须为正整数ID")


def credential_id(name, base_url, tenant, auth_type=""):
    text = f"{base_url}\n{tenant}\n{name}"
    if auth_type == "SESSION":
        text += "\nSESSION"
    return hashlib.sha256(text.encode()).hexdigest()


def config_dir(home):
    return os.path.join(home, ".config", "velmora")


def config_file(home):
    return os.path.join(config_dir(home), "config.json")


def write_config(home, value, mode=0o600):
    """Writes config.json (a dict, or raw text/bytes as given) with `mode`."""
    os.makedirs(config_dir(home), mode=0o700, exist_ok=True)
    path = config_file(home)
    data = value
    if isinstance(value, dict):
        data = json.dumps(value)
    if isinstance(data, str):
        data = data.encode()
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    return path


def read_config(home):
    with open(config_file(home), encoding="utf-8") as f:
        return json.load(f)


def profile(base_url, tenant="velmora", auth_type="", team_id=""):
    entry = {"baseUrl": base_url, "tenant": tenant}
    if auth_type:
        entry["authType"] = auth_type
    if team_id:
        entry["teamId"] = team_id
    return entry


# The fake keeps items as files named by account, logs every call's arguments
# and standard input, and misbehaves on request: FAKE_KEYRING_FAIL lists
# actions that exit 1 without a word (as a lookup that finds nothing does);
# FAKE_KEYRING_LOOKUP is "extra-newline", "newline-only" or "hang";
# FAKE_KEYRING_DELAY is seconds every call waits before it acts; and
# FAKE_KEYRING_PLAN (see `plan`) chooses what the n-th call of an action does.
_FAKE_SCRIPT = r'''#!/usr/bin/python3
import json, os, signal, sys, time
root = os.environ["FAKE_KEYRING_DIR"]
args = sys.argv[1:]
data = sys.stdin.buffer.read().decode("utf-8", "replace")
action = args[0] if args else ""
with open(os.path.join(root, "calls.log"), "a+") as log:
    log.seek(0)
    earlier = sum(1 for line in log if json.loads(line)["args"][:1] == [action])
    log.write(json.dumps({"args": args, "stdin": data, "pid": os.getpid()}) + "\n")
time.sleep(float(os.environ.get("FAKE_KEYRING_DELAY", "0")))
steps = json.loads(os.environ.get("FAKE_KEYRING_PLAN", "{}")).get(action, [])
step = steps[earlier] if earlier < len(steps) else "ok"
if step == "error":
    sys.stderr.write("secret-tool: Cannot autolaunch D-Bus without X11 $DISPLAY\n")
    sys.exit(1)
if step == "quiet":
    sys.exit(1)
if step == "hang":
    while True:
        time.sleep(1)
if action in os.environ.get("FAKE_KEYRING_FAIL", "").split(","):
    sys.exit(1)
item = os.path.join(root, "item-" + (args[-1] if args else ""))
mode = os.environ.get("FAKE_KEYRING_LOOKUP", "")
if action == "store":
    with open(item, "w") as f:
        f.write(data)
elif action == "lookup":
    if mode == "hang":
        def interrupted(signum, frame):
            with open(os.path.join(root, "interrupted"), "w") as f:
                f.write("yes")
        signal.signal(signal.SIGINT, interrupted)
        while True:
            time.sleep(1)
    if mode == "newline-only":
        sys.stdout.write("\n")
        sys.exit(0)
    if not os.path.exists(item):
        sys.exit(1)
    with open(item) as f:
        sys.stdout.write(f.read() + ("\n" if mode == "extra-newline" else ""))
elif action == "clear":
    if os.path.exists(item):
        os.remove(item)
else:
    sys.exit(2)
'''


class FakeSecretTool:
    """A `secret-tool` of the test's own on PATH, with its items in files."""

    def __init__(self, test):
        self.root = tempfile.mkdtemp(prefix="velmora-fake-keyring-")
        test.addCleanup(shutil.rmtree, self.root, True)
        self.bin = os.path.join(self.root, "bin")
        os.mkdir(self.bin)
        script = os.path.join(self.bin, "secret-tool")
        with open(script, "w") as f:
            f.write(_FAKE_SCRIPT)
        os.chmod(script, 0o755)
        self.env = {"PATH": self.bin + os.pathsep + os.environ.get("PATH", ""),
                    "FAKE_KEYRING_DIR": self.root}

    def item_path(self, account):
        return os.path.join(self.root, "item-" + account)

    def seed(self, account, secret_with_newline):
        with open(self.item_path(account), "w") as f:
            f.write(secret_with_newline)

    def item(self, account):
        """The stored text (what `store` got on standard input), or None."""
        try:
            with open(self.item_path(account)) as f:
                return f.read()
        except FileNotFoundError:
            return None

    @staticmethod
    def plan(**steps):
        """FAKE_KEYRING_PLAN for the environment: for each action a list of
        what its first, second... call does: "ok" (works), "quiet" (exits 1
        without a word, as a lookup that finds nothing), "error" (exits 1 and
        says why on standard error) or "hang" (until killed); calls past the
        list work."""
        return {"FAKE_KEYRING_PLAN": json.dumps(steps)}

    def watched_by(self, test, program, **values):
        """Puts a `secret-tool` first on the test's PATH that runs `program`
        (Python, formatted with `values`, `log` and `fake`) and then this fake
        with the same arguments; returns the log file `program` may write."""
        folder = tempfile.mkdtemp(prefix="velmora-watcher-")
        test.addCleanup(shutil.rmtree, folder, True)
        log = os.path.join(folder, "watch.log")
        script = os.path.join(folder, "secret-tool")
        with open(script, "w") as f:
            f.write(program % dict(values, log=log, fake=os.path.join(self.bin, "secret-tool")))
        os.chmod(script, 0o755)
        test.env["PATH"] = folder + os.pathsep + test.env["PATH"]
        return log

    def calls(self):
        try:
            with open(os.path.join(self.root, "calls.log")) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def actions(self):
        return [call["args"][0] for call in self.calls()]


def empty_path_env(test):
    """An executable search path in which no `secret-tool` can be found."""
    empty = tempfile.mkdtemp(prefix="velmora-empty-path-")
    test.addCleanup(shutil.rmtree, empty, True)
    return {"PATH": empty}


# A session bus that starts no service on demand: with the standard one, a
# probe that reaches the bus before our keyring owns its name would start a
# second, locked keyring that keeps the name for good.
_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class RealSecretService:
    """A private session bus with an unlocked keyring, for one test class."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="velmora-keyring-home-")
        self.env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.home, "PATH": os.environ.get("PATH", "")}
        config = os.path.join(self.home, "bus.conf")
        with open(config, "w") as f:
            f.write(_BUS_CONFIG)
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().decode().strip()
        self.keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        self.keyring.stdin.write(b"x\n")
        self.keyring.stdin.close()
        self._wait_ready()

    def _wait_ready(self):
        for _ in range(100):
            if self.tool("store", "--label=probe", "service", "velmora-test", "account", "probe",
                          input=b"probe").returncode == 0:
                return
            time.sleep(0.1)
        self.close()
        raise RuntimeError("the private Secret Service did not start")

    def tool(self, *args, input=b""):
        return subprocess.run(["secret-tool", *args], input=input, capture_output=True,
                              env=dict(os.environ, **self.env), timeout=30)

    def lookup(self, account):
        """The secret stored for `account` as `secret-tool` prints it, or None."""
        result = self.tool("lookup", "service", "velmora-cli", "account", account)
        return result.stdout.decode() if result.returncode == 0 and result.stdout else None

    def store(self, account, secret):
        self.tool("store", "--label=Velmora CLI", "service", "velmora-cli", "account", account,
                  input=secret.encode())

    def close(self):
        for proc in (self.keyring, self.bus):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self.bus.stdout.close()
        shutil.rmtree(self.home, True)


def secret_service_available():
    return all(shutil.which(p) for p in ("dbus-daemon", "gnome-keyring-daemon", "secret-tool"))


class StubService:
    """Answers every request with `status` and `envelope` (a success by
    default) and records the method, path and headers it got."""

    def __init__(self, test):
        self.requests = []
        self.status = 200
        self.envelope = {"code": "OK", "success": True, "message": "", "data": {"subject": "demo"}}
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def _answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                if length:
                    self.rfile.read(length)
                service.requests.append({"method": self.command, "path": self.path,
                                         "headers": {k.lower(): v for k, v in self.headers.items()}})
                body = json.dumps(service.envelope).encode()
                self.send_response(service.status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("X-Request-Id", "req-%d" % len(service.requests))
                self.end_headers()
                self.wfile.write(body)

            do_GET = do_POST = _answer

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.base_url = "http://127.0.0.1:%d/api" % self.server.server_address[1]
        test.addCleanup(self.close)

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def last(self):
        return self.requests[-1] if self.requests else None


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def hold_config_lock(test, home):
    """A process holding the configuration's lock until the test ends or kills it."""
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import fcntl, sys, time\n"
         "f = open(sys.argv[1], 'a')\n"
         "fcntl.flock(f, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "time.sleep(600)\n",
         os.path.join(config_dir(home), CONFIG_LOCK)],
        stdout=subprocess.PIPE, text=True)
    test.addCleanup(holder.stdout.close)
    test.addCleanup(holder.wait)
    test.addCleanup(holder.kill)
    test.assertEqual(holder.stdout.readline().strip(), "held")
    return holder


def mount(test, *args):
    """Runs `mount`; the test is skipped where mounting is not allowed."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        test.skipTest("mounting a file system for the configuration directory needs root and mount(8)")
    proc = subprocess.run(["mount", *args], capture_output=True, text=True)
    if proc.returncode != 0:
        test.skipTest("cannot mount (mount %s): %s" % (" ".join(args), proc.stderr.strip()))


def unmount_later(test, path):
    test.addCleanup(subprocess.run, ["umount", path], capture_output=True)


def fill(directory):
    """Writes to a file in `directory` until the file system is full."""
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * mmap.PAGESIZE)
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
