"""Automation rules: catalog, listing, validation, saving and switching on or off."""

import copy

from checks import boolean, revision, text
from demo_data import now
from wire import ApiError, conflict, invalid, not_found

TRIGGERS = ("on_create", "on_update", "on_match", "on_time_field", "on_schedule",
            "on_button_click")
ACTIONS = {
    "find_records": {"tableId": "20", "limit": 100},
    "create_record": {"tableId": "20", "values": {}},
    "update_record": {"tableId": "20", "values": {}},
    "send_notification": {"message": "Hello"},
}


def _app(call, app_id):
    if app_id not in call.state.apps:
        raise not_found("app", app_id)
    return call.state.apps[app_id]


def _rule(call, rule_id):
    rule = call.state.rules.get(rule_id)
    if rule is None:
        raise not_found("automation", rule_id)
    return rule


def automations_catalog(call):
    return {"triggers": [{"triggerType": t, "example": {"tableId": "20"}} for t in TRIGGERS],
            "actions": [{"actionType": name, "example": {"actionType": name, "actionId": name,
                                                         "type": "action", "params": params}}
                        for name, params in ACTIONS.items()]}


def automations_list(call):
    app = _app(call, text(call.body, "appId", 1, 64))
    rows = [copy.deepcopy(r) for r in call.state.rules.values() if r["appId"] == app["id"]]
    return {"rows": rows, "total": len(rows)}


def automations_get(call):
    return copy.deepcopy(_rule(call, call.params["id"]))


def _rule_errors(body):
    errors = []
    if body.get("triggerType") not in TRIGGERS:
        errors.append({"path": "triggerType", "message": "unknown trigger type"})
    if not isinstance(body.get("triggerJson"), dict):
        errors.append({"path": "triggerJson", "message": "must be an object"})
    actions = body.get("actionsJson")
    if not isinstance(actions, list) or not 1 <= len(actions) <= 50:
        return errors + [{"path": "actionsJson", "message": "must hold 1 to 50 actions"}]
    for index, action in enumerate(actions):
        if not isinstance(action, dict) or action.get("actionType") not in ACTIONS:
            errors.append({"path": f"actionsJson[{index}].actionType",
                           "message": "unknown action type"})
    return errors


def _proposed_rule(call):
    body = call.body
    _app(call, text(body, "appId", 1, 64))
    return {"appId": body["appId"], "ruleName": text(body, "ruleName", 1, 200),
            "description": text(body, "description", 0, 500, default=""),
            "triggerType": body.get("triggerType"), "triggerJson": body.get("triggerJson"),
            "actionsJson": body.get("actionsJson"), "enabled": False}


def automations_validate(call):
    rule = _proposed_rule(call)
    errors = _rule_errors(call.body)
    return {"valid": not errors, "errors": errors, "rule": rule}


def automations_save(call):
    rule = _proposed_rule(call)
    errors = _rule_errors(call.body)
    if errors:
        raise ApiError(422, "VALIDATION_FAILED", "automation rule is not valid", {"errors": errors})
    rule_id = call.body.get("ruleId")
    if rule_id is not None:
        current = _rule(call, text(call.body, "ruleId", 1, 64))
        _expect_revision(call.body, current)
        rule["enabled"] = current["enabled"]
    rule["updatedAt"] = now()
    if boolean(call.body, "dryRun"):
        return {**rule, "id": rule_id, "revision": None, "dryRun": True}
    rule["id"] = rule_id or call.state.new_id("rule")
    rule["revision"] = call.state.new_revision(rule)
    call.state.rules[rule["id"]] = rule
    return copy.deepcopy(rule)


def _expect_revision(body, current):
    expected = revision(body, "expectedRevision")
    if expected != current["revision"]:
        raise conflict("rule was changed by someone else",
                       {"expectedRevision": expected, "currentRevision": current["revision"]})


def automations_status(call):
    rule = _rule(call, call.params["id"])
    if text(call.body, "appId", 1, 64) != rule["appId"]:
        raise invalid("appId", "rule belongs to another app")
    enabled = boolean(call.body, "enabled", default=None)
    _expect_revision(call.body, rule)
    changed = {**copy.deepcopy(rule), "enabled": enabled, "updatedAt": now()}
    if boolean(call.body, "dryRun"):
        return {**changed, "dryRun": True}
    changed["revision"] = call.state.new_revision(changed)
    rule.update(changed)
    return copy.deepcopy(rule)
