"""The healthy service: prefix, route, caller, idempotency, input, handler, envelope."""

import collections
import functools
import threading
import time
import traceback
from dataclasses import dataclass, field

from auth import authenticate
from demo_data import build_state
from handlers_access import refuse_session_keys
from routes import OPERATIONS, Call, check_members, match
from wire import ApiError, dumps, failure, parse_body, success

JSON_TYPE = "application/json; charset=utf-8"
CHANNELS = {"/api/open/v1/": "open", "/api/agent/v1/": "agent"}


@dataclass
class Request:
    method: str
    path: str  # without the query
    target: str  # as sent, query included
    headers: object  # case-insensitive lookup
    body: bytes
    client: str


@dataclass
class Answer:
    status: int
    body: bytes
    headers: list = field(default_factory=list)
    delay: float = 0.0


def json_answer(status, value, request_id):
    return Answer(status, dumps(value).encode("utf-8"),
                  [("Content-Type", JSON_TYPE), ("X-Request-Id", request_id)])


def error_answer(error, request_id):
    answer = json_answer(error.status, failure(error, request_id), request_id)
    answer.headers.extend(error.headers)
    return answer


def split_prefix(path):
    for prefix, channel in CHANNELS.items():
        if path.startswith(prefix):
            return channel, path[len(prefix) - 1:]
    raise ApiError(404, "NOT_FOUND", "no such operation", {"path": path})


class RateLimiter:
    """At most N requests per client in any one-second window; 0 turns it off."""

    def __init__(self, per_second):
        self.per_second = per_second
        self.lock = threading.Lock()
        self.seen = collections.defaultdict(collections.deque)

    def admit(self, client):
        if not self.per_second:
            return
        moment = time.monotonic()
        with self.lock:
            times = self.seen[client]
            while times and moment - times[0] >= 1.0:
                times.popleft()
            if len(times) >= self.per_second:
                raise ApiError(429, "RATE_LIMITED", "too many requests",
                               {"limitPerSecond": self.per_second}, [("Retry-After", "1")])
            times.append(moment)


class IdempotencyStore:
    """The first answer to each key, replayed for the same request, refused for another."""

    def __init__(self):
        self.answers = {}

    def answer(self, key, request, produce):
        fingerprint = (request.method, request.path, request.body)
        seen = self.answers.get(key)
        if seen is None:
            answer = produce()
            self.answers[key] = (fingerprint, answer)
            return answer
        if seen[0] != fingerprint:
            raise ApiError(409, "IDEMPOTENCY_KEY_REUSED",
                           "idempotency key was used for a different request")
        first = seen[1]
        return Answer(first.status, first.body, first.headers + [("Idempotent-Replayed", "true")])


class Service:
    def __init__(self, rate_limit):
        self.lock = threading.Lock()
        self.limiter = RateLimiter(rate_limit)
        self.reset()

    def reset(self):
        """A fresh start: demo data rebuilt, remembered idempotent answers dropped."""
        state = build_state()
        with self.lock:
            self.state = state
            self.replays = IdempotencyStore()

    def answer(self, request, request_id):
        try:
            self.limiter.admit(request.client)
            channel, path = split_prefix(request.path)
            route, params = match(request.method, path)
            with self.lock:
                principal = authenticate(request.headers, channel, self.state)
                refuse_session_keys(principal, route.op)
                key = request.headers.get("Idempotency-Key") if route.write else None
                run = functools.partial(self._run, route, params, request, principal, request_id)
                return self.replays.answer(key, request, run) if key else run()
        except ApiError as error:
            return error_answer(error, request_id)
        except Exception:  # a fault of the sandbox itself still answers in the envelope
            traceback.print_exc()
            return error_answer(ApiError(500, "INTERNAL", "sandbox fault"), request_id)

    def _run(self, route, params, request, principal, request_id):
        try:
            body = {} if route.method == "GET" else parse_body(request.body)
            check_members(route, body)
            data = route.handler(Call(self.state, params, body, principal, OPERATIONS))
            return json_answer(200, success(data), request_id)
        except ApiError as error:
            return error_answer(error, request_id)
