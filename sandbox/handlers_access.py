"""Keys, the caller's identity and permissions, the team and its members."""

from checks import choice, identifier, paged
from demo_data import TENANT, now
from wire import ApiError, not_found

ROLE_ACTIONS = {
    "OWNER": ["read", "create", "update", "delete", "manage"],
    "EDITOR": ["read", "create", "update"],
    "VIEWER": ["read"],
}


def _member(call):
    return next(m for m in call.state.members if m["id"] == call.principal.user_id)


def keys_current(call):
    return dict(call.state.keys[call.principal.key_id])


def keys_page(call):
    return paged([dict(key) for key in call.state.keys.values()], call.body)


def keys_usage(call):
    key_id = call.params["id"]
    if key_id not in call.state.keys:
        raise not_found("key", key_id)
    return paged(call.state.usage[key_id], call.body)


def keys_revoke_self(call):
    key = call.state.keys[call.principal.key_id]
    key["status"] = "REVOKED"
    key["revokedAt"] = now()
    return dict(key)


def auth_whoami(call):
    return {"user": dict(_member(call)), "team": dict(call.state.team),
            "tenant": TENANT, "credentialType": call.principal.kind}


def auth_permissions(call):
    kind = choice(call.body, "resourceType", ("APP", "TABLE", "VIEW", "TEAM"))
    resource_id = identifier(call.body, "resourceId")
    found = {"APP": call.state.apps, "TABLE": call.state.tables,
             "VIEW": call.state.views, "TEAM": {call.state.team["id"]: call.state.team}}[kind]
    if resource_id not in found:
        raise not_found(kind.lower(), resource_id)
    role = _member(call)["role"]
    return {"resourceType": kind, "resourceId": resource_id, "role": role,
            "actions": ROLE_ACTIONS[role]}


def operations_capabilities(call):
    return {"credentialType": call.principal.kind, "operations": call.operations,
            "limits": {"maxPageSize": 200, "maxQueryLimit": 200}}


def teams_page(call):
    return paged([dict(call.state.team)], call.body)


def teams_get(call):
    if call.params["id"] != call.state.team["id"]:
        raise not_found("team", call.params["id"])
    return dict(call.state.team)


def members_page(call):
    return paged([dict(member) for member in call.state.members], call.body)


def refuse_session_keys(principal, op):
    """User sessions manage no keys; the web console does that."""
    if principal.kind == "SESSION" and op.startswith("keys."):
        raise ApiError(403, "FORBIDDEN", "key management needs a personal access key")
