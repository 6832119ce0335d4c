"""Design pages: components catalog, drafts with revisions, publishing."""

import copy

from checks import boolean, is_int, obj, revision, text
from demo_data import now
from wire import ApiError, conflict, not_found

COMPONENTS = {
    "indicator-card": {"tableId": "20", "statisticMode": "recordCount"},
    "bar-chart": {"tableId": "20", "xFieldId": "21", "yFieldId": "22"},
    "record-table": {"tableId": "20", "pageSize": 20},
    "text": {"content": "Hello"},
}
EMPTY_CONFIG = {"schemaVersion": "1.0", "canvasWidth": 1200, "components": []}


def _page(call):
    page = call.state.pages.get(call.params["id"])
    if page is None:
        raise not_found("design page", call.params["id"])
    return page


def _app_id(call):
    app_id = text(call.body, "appId", 1, 64)
    if app_id not in call.state.apps:
        raise not_found("app", app_id)
    return app_id


def _draft(page):
    return {key: copy.deepcopy(page[key])
            for key in ("id", "appId", "name", "config", "revision", "updatedAt")} | {
        "publishedRevision": page["published"]["revision"] if page["published"] else None}


def _config_errors(config):
    if not isinstance(config.get("schemaVersion", "1.0"), str):
        return [{"path": "config.schemaVersion", "message": "must be a string"}]
    components = config.get("components", [])
    if not isinstance(components, list) or len(components) > 200:
        return [{"path": "config.components", "message": "must be an array of at most 200"}]
    errors, seen = [], set()
    for index, component in enumerate(components):
        where = f"config.components[{index}]"
        if not isinstance(component, dict) or component.get("type") not in COMPONENTS:
            errors.append({"path": where + ".type", "message": "unknown component type"})
        elif not isinstance(component.get("id"), str) or component["id"] in seen:
            errors.append({"path": where + ".id", "message": "missing or repeated id"})
        else:
            seen.add(component["id"])
    return errors


def _normalized(config):
    result = copy.deepcopy({**EMPTY_CONFIG, **config})
    for component in result["components"]:
        component.setdefault("props", {})
        component.setdefault("position", {"x": 0, "y": 0})
        component.setdefault("size", {"width": 320, "height": 180})
    if not is_int(result["canvasWidth"]):
        result["canvasWidth"] = EMPTY_CONFIG["canvasWidth"]
    return result


def _valid_config(config):
    errors = _config_errors(config)
    if errors:
        raise ApiError(422, "VALIDATION_FAILED", "design configuration is not valid",
                       {"errors": errors})
    return _normalized(config)


def design_catalog(call):
    return {"components": [{"type": kind, "exampleProps": props}
                           for kind, props in COMPONENTS.items()],
            "emptyConfig": EMPTY_CONFIG}


def design_list(call):
    app_id = _app_id(call)
    rows = [_draft(page) for page in call.state.pages.values() if page["appId"] == app_id]
    return {"rows": rows, "total": len(rows)}


def design_get(call):
    return _draft(_page(call))


def design_create(call):
    page = {"id": None, "appId": _app_id(call), "name": text(call.body, "name", 1, 100),
            "config": _valid_config(obj(call.body, "config", default=EMPTY_CONFIG)),
            "updatedAt": now(), "revision": None, "published": None}
    if boolean(call.body, "dryRun"):
        return {**_draft(page), "dryRun": True}
    page["id"] = call.state.new_id("page")
    page["revision"] = call.state.new_revision(page)
    call.state.pages[page["id"]] = page
    return _draft(page)


def design_validate(call):
    _app_id(call)
    config = obj(call.body, "config")
    errors = _config_errors(config)
    return {"valid": not errors, "errors": errors,
            "config": None if errors else _normalized(config)}


def _expect_revision(call, page):
    expected = revision(call.body, "expectedRevision")
    if expected != page["revision"]:
        raise conflict("draft was changed by someone else",
                       {"expectedRevision": expected, "currentRevision": page["revision"]})


def design_save(call):
    page = _page(call)
    _expect_revision(call, page)
    changed = {**copy.deepcopy(page), "config": _valid_config(obj(call.body, "config")),
               "updatedAt": now()}
    if boolean(call.body, "dryRun"):
        return {**_draft(changed), "dryRun": True}
    changed["revision"] = call.state.new_revision(changed)
    page.update(changed)
    return _draft(page)


def design_publish(call):
    page = _page(call)
    _expect_revision(call, page)
    published = {"revision": page["revision"], "config": copy.deepcopy(page["config"]),
                 "publishedAt": now()}
    if boolean(call.body, "dryRun"):
        return {"id": page["id"], **published, "dryRun": True}
    page["published"] = published
    return {"id": page["id"], **copy.deepcopy(published)}


def design_runtime(call):
    page = _page(call)
    if page["published"] is None:
        raise not_found("published design", page["id"])
    return {"id": page["id"], "name": page["name"], **copy.deepcopy(page["published"])}
