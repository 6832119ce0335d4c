"""The stand-in service as the benchmarks drive it: started on a free port,
scripted through its control paths, reached with its demo key."""

import json
import os
import subprocess
import sys
import urllib.request

KEY = "vel_1001_sandbox-demo-key_0123456789-abcdefghijKLMNO"
ORDERS = "1793000000000000001"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def start_sandbox():
    """The running service and its base URL."""
    proc = subprocess.Popen([sys.executable, os.path.join(SOURCE, "sandbox", "server.py"), "--port", "0"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc, proc.stdout.readline().strip()[len("listening on "):]


def control(base, path, payload):
    """Posts `payload` to a control path (/__reset, /__script) and returns its answer."""
    request = urllib.request.Request(base[:-len("/api")] + path, data=json.dumps(payload).encode(), method="POST")
    # A script that holds a large body takes a while to arrive.
    with urllib.request.urlopen(request, timeout=60) as answer:
        return json.loads(answer.read())
