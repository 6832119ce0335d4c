"""The demo credentials and the checks every service call passes first."""

import hmac
from dataclasses import dataclass

from checks import is_id
from demo_data import TENANT
from wire import ApiError

DEMO_KEY_ID = "1001"
DEMO_KEY = "vel_1001_sandbox-demo-key_0123456789-abcdefghijKLMNO"
DEMO_TOKEN = "vsess_demo.sandbox_user_1001.local-only-signature"


@dataclass
class Principal:
    kind: str  # "PAT" or "SESSION"
    user_id: str
    team_id: str
    key_id: str = ""


def bearer(headers):
    value = headers.get("Authorization", "")
    return value[len("Bearer "):] if value.startswith("Bearer ") else ""


def authenticate(headers, channel, state):
    """The caller behind a request: personal keys on "open", session tokens on "agent"."""
    credential = bearer(headers)
    if not credential:
        raise ApiError(401, "UNAUTHENTICATED", "missing bearer credential")
    if channel == "open" and _same(credential, DEMO_KEY):
        principal = _key_principal(state)
    elif channel == "agent" and _same(credential, DEMO_TOKEN):
        principal = _session_principal(headers, state)
    else:
        raise ApiError(401, "UNAUTHENTICATED", "credential not recognised for this path")
    if headers.get("Tenant-Code") != TENANT:
        raise ApiError(403, "FORBIDDEN", "tenant not accessible with this credential")
    return principal


def _same(given, expected):
    return hmac.compare_digest(given.encode("utf-8"), expected.encode("utf-8"))


def _key_principal(state):
    key = state.keys[DEMO_KEY_ID]
    if key["status"] != "ACTIVE":
        raise ApiError(401, "UNAUTHENTICATED", "access key has been revoked")
    return Principal("PAT", key["userId"], key["teamId"], DEMO_KEY_ID)


def _session_principal(headers, state):
    team_id = headers.get("X-Velmora-Team-Id")
    if team_id is None:
        team_id = state.team["id"]
    elif not is_id(team_id) or team_id != state.team["id"]:
        raise ApiError(403, "FORBIDDEN", "team not accessible for this user",
                       {"teamId": team_id})
    return Principal("SESSION", state.members[0]["id"], team_id)
