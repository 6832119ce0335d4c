"""Canned answers for black-box tests: what a healthy service never does, on demand.

A script is a JSON list of entries; the first entry whose "match" fits a request
answers it instead of the service, and is used up after "times" answers.
"""

import threading
from dataclasses import dataclass
from decimal import Decimal

from auth import bearer
from checks import is_int
from service import JSON_TYPE, Answer
from wire import dumps, loads

CREDENTIAL = "{{credential}}"
ENTRY_MEMBERS = {"match", "status", "headers", "body", "json", "bodyBytes", "delayMs",
                 "times", "redirect", "pages"}
BODY_MEMBERS = ("body", "json", "bodyBytes", "pages")
PAD_HEAD = b'{"code":"OK","success":true,"message":"ok","data":{"padding":"'
PAD_TAIL = b'"}}'
PAGE_ROW_BASE = 1900000000000000000
PAGE_FIELD_ID = "1794000000000000001"
# Wide scripted rows stay far below the bound of a request body.
MAX_ROW_BYTES = 1048576


@dataclass
class Script:
    method: str
    path: str
    status: int
    headers: dict  # a None value drops a header the sandbox would send
    body: str
    body_bytes: int
    pages: dict
    delay: float
    times: int  # -1: forever

    def matches(self, method, path):
        if self.method and self.method != method:
            return False
        if not self.path:
            return True
        if self.path.endswith("*"):
            return path.startswith(self.path[:-1])
        return path == self.path


class ScriptError(ValueError):
    pass


def parse_scripts(value):
    if not isinstance(value, list):
        raise ScriptError("a script is a JSON list of entries")
    return [_parse_entry(entry, f"entry {index}") for index, entry in enumerate(value)]


def _parse_entry(entry, where):
    if not isinstance(entry, dict) or set(entry) - ENTRY_MEMBERS:
        raise ScriptError(f"{where}: an object with members " + ", ".join(sorted(ENTRY_MEMBERS)))
    if sum(name in entry for name in BODY_MEMBERS) > 1:
        raise ScriptError(f"{where}: give at most one of " + ", ".join(BODY_MEMBERS))
    match = _object(entry, "match", where)
    redirect = entry.get("redirect")
    status = entry.get("status", 302 if redirect else 200)
    if not is_int(status) or not 100 <= status <= 599:
        raise ScriptError(f"{where}: status must be an integer from 100 to 599")
    headers = _object(entry, "headers", where)
    if not all(isinstance(v, str) or v is None for v in headers.values()):
        raise ScriptError(f"{where}: header values are strings, or null to drop a header")
    if redirect is not None:
        headers.setdefault("Location", str(redirect))
    pages = _pages(entry, where)
    return Script(method=match.get("method"), path=match.get("path"), status=status,
                  headers=headers, body=_body_text(entry, status), pages=pages,
                  body_bytes=_body_bytes(entry, where), delay=_delay(entry, where),
                  times=_times(entry, where, pages["pages"] if pages else 1))


def _object(entry, name, where):
    value = entry.get(name, {})
    if not isinstance(value, dict):
        raise ScriptError(f"{where}: {name} must be an object")
    return dict(value)


def _body_text(entry, status):
    if "body" in entry:
        return str(entry["body"])
    if "json" in entry:
        return dumps(entry["json"])
    if 200 <= status <= 299:
        return dumps({"code": "OK", "success": True, "message": "ok", "data": {}})
    return dumps({"code": "SCRIPTED", "success": False, "message": "scripted failure",
                  "data": None})


def _body_bytes(entry, where):
    size = entry.get("bodyBytes")
    if size is not None and (not is_int(size) or size < len(PAD_HEAD) + len(PAD_TAIL)):
        raise ScriptError(f"{where}: bodyBytes must be at least {len(PAD_HEAD) + len(PAD_TAIL)}")
    return size


def _pages(entry, where):
    pages = entry.get("pages")
    if pages is None:
        return None
    if (not isinstance(pages, dict) or not is_int(pages.get("pages")) or pages["pages"] < 1
            or not is_int(pages.get("rowsPerPage", 1)) or pages.get("rowsPerPage", 1) < 0
            or not is_int(pages.get("rowBytes", 0)) or not 0 <= pages.get("rowBytes", 0) <= MAX_ROW_BYTES):
        raise ScriptError(f"{where}: pages is {{\"pages\": P>=1, \"rowsPerPage\": R>=0, "
                          f"\"rowBytes\": 0..{MAX_ROW_BYTES}}}")
    return {"pages": pages["pages"], "rowsPerPage": pages.get("rowsPerPage", 1),
            "repeatCursor": pages.get("repeatCursor") is True, "rowBytes": pages.get("rowBytes", 0)}


def _delay(entry, where):
    delay = entry.get("delayMs", 0)
    if not isinstance(delay, (int, Decimal)) or isinstance(delay, bool) or delay < 0:
        raise ScriptError(f"{where}: delayMs must be a non-negative number")
    return float(delay) / 1000


def _times(entry, where, default):
    times = entry.get("times", default)
    if not is_int(times) or (times < 1 and times != -1):
        raise ScriptError(f"{where}: times must be a positive integer or -1")
    return times


class ScriptQueue:
    def __init__(self):
        self.lock = threading.Lock()
        self.entries = []

    def add(self, scripts):
        with self.lock:
            self.entries.extend(scripts)

    def clear(self):
        with self.lock:
            self.entries.clear()

    def take(self, method, path):
        """The first entry for this request, counted as used."""
        below_api = path[len("/api"):] if path.startswith("/api/") else path
        with self.lock:
            for script in self.entries:
                if script.matches(method, below_api):
                    if script.times > 0:
                        script.times -= 1
                        if script.times == 0:
                            self.entries.remove(script)
                    return script
        return None


def render(script, request, request_id):
    credential = bearer(request.headers)
    status = script.status
    if script.pages:
        status, body = _page(script.pages, request.body, request_id)
    elif script.body_bytes is not None:
        fill = script.body_bytes - len(PAD_HEAD) - len(PAD_TAIL)
        body = PAD_HEAD + b"x" * fill + PAD_TAIL
    else:
        body = script.body.replace(CREDENTIAL, credential).encode("utf-8")
    headers = {"Content-Type": JSON_TYPE, "X-Request-Id": request_id}
    headers.update(script.headers)
    return Answer(status, body, [(name, value.replace(CREDENTIAL, credential))
                                 for name, value in headers.items() if value is not None],
                  script.delay)


def _page(spec, raw_body, request_id):
    """One page of a scripted record listing, chosen by the cursor of the request."""
    try:
        cursor = loads(raw_body.decode("utf-8")).get("cursor")
    except (ValueError, UnicodeError, AttributeError):
        cursor = None
    number = 1 if cursor is None else _page_number(cursor, spec["pages"])
    if number is None:
        return 422, dumps({"code": "VALIDATION_FAILED", "success": False,
                           "message": "cursor: unknown cursor",
                           "data": {"requestId": request_id,
                                    "details": {"field": "cursor"}}}).encode("utf-8")
    size = spec["rowsPerPage"]
    first = (number - 1) * size + 1
    rows = [_page_row(n, spec["rowBytes"]) for n in range(first, first + size)]
    following = None
    if number < spec["pages"]:
        following = "page-2" if spec["repeatCursor"] else f"page-{number + 1}"
    data = {"rows": rows, "nextCursor": following, "total": spec["pages"] * size}
    return 200, dumps({"code": "OK", "success": True, "message": "ok", "data": data}).encode("utf-8")


def _page_row(n, row_bytes):
    """Row n of a scripted listing; with row_bytes, its text is padded so that the
    row written as compact JSON takes about that many bytes."""
    row = {"id": str(PAGE_ROW_BASE + n), "createdAt": "2024-01-01T08:00:00Z",
           "values": {PAGE_FIELD_ID: f"row {n}"}}
    missing = row_bytes - len(dumps(row).encode("utf-8"))
    if missing > 0:
        row["values"][PAGE_FIELD_ID] += " " + "x" * (missing - 1)
    return row


def _page_number(cursor, pages):
    prefix = "page-"
    if isinstance(cursor, str) and cursor.startswith(prefix) and cursor[len(prefix):].isdigit():
        number = int(cursor[len(prefix):])
        if 2 <= number <= pages:
            return number
    return None
