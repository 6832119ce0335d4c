"""Applications, tables, views, fields and the field type list."""

import copy

from checks import array, boolean, choice, identifier, integer, is_id, obj, paged, text
from demo_data import new_field, new_table, now
from wire import conflict, invalid, not_found

FIELD_TYPES = ("text", "textarea", "longtext", "number", "currency", "percent", "checkbox",
               "date", "datetime", "email", "url", "phone", "single", "relate", "multi",
               "user", "formula", "attachment", "button", "relate_bidirectional",
               "longText", "dateTime")
# Types the service stores but cannot write through records or analyse.
COMPUTED_TYPES = ("formula", "button", "relate_bidirectional", "attachment")
NUMERIC_TYPES = ("number", "currency", "percent")
CONFIG_MEMBERS = {
    "precision", "decimalPlaces", "dateFormat", "format", "tableId", "selectMode",
    "displayFieldIds", "multi", "includeTime", "confirmEnabled", "currencyCode",
    "linkedFieldName", "buttonLabel", "ruleId", "confirmMessage", "ast", "expression",
    "expectedTableVersion", "expectedReferencedTableVersions"}


def find_app(state, app_id):
    if app_id not in state.apps:
        raise not_found("app", app_id)
    return state.apps[app_id]


def find_table(state, table_id):
    table = state.table(table_id)
    if table is None:
        raise not_found("table", table_id)
    return table


def find_field(table, field_id):
    for field in table["fields"]:
        if field["id"] == field_id:
            return field
    raise not_found("field", field_id)


def public_table(table):
    return {"id": table["id"], "appId": table["appId"], "name": table["name"],
            "description": table["description"], "version": table["version"],
            "primaryFieldId": table["fields"][0]["id"] if table["fields"] else None,
            "fieldCount": len(table["fields"]), "recordCount": len(table["records"]),
            "createdAt": table["createdAt"]}


def apps_page(call):
    return paged([dict(app) for app in call.state.apps.values()], call.body)


def apps_get(call):
    return dict(find_app(call.state, call.params["id"]))


def apps_create(call):
    body = call.body
    app = {"id": None, "teamId": call.principal.team_id, "name": text(body, "name", 1, 100),
           "description": text(body, "description", 0, 255, default=""),
           "avatar": text(body, "avatar", 0, 255, default=""), "createdAt": now()}
    if boolean(body, "dryRun"):
        return {**app, "dryRun": True}
    app["id"] = call.state.new_id("app")
    call.state.apps[app["id"]] = app
    return dict(app)


def tables_page(call):
    app = find_app(call.state, identifier(call.body, "appId"))
    rows = [public_table(t) for t in call.state.tables.values() if t["appId"] == app["id"]]
    return paged(rows, call.body)


def tables_get(call):
    table = find_table(call.state, call.params["id"])
    return {**public_table(table), "fields": copy.deepcopy(table["fields"])}


def tables_create(call):
    body = call.body
    app = find_app(call.state, identifier(body, "appId"))
    name = text(body, "name", 1, 128)
    description = text(body, "description", 1, 512, default=name)
    if body.get("folderId") is not None:
        raise invalid("folderId", "must be null")
    if boolean(body, "dryRun"):
        return {"id": None, "appId": app["id"], "name": name, "description": description,
                "version": 1, "fieldCount": 1, "recordCount": 0, "dryRun": True}
    table = new_table(call.state, app["id"], name, description, now())
    new_field(call.state, table, "名称", "text")
    return public_table(table)


def views_page(call):
    table = find_table(call.state, identifier(call.body, "tableId"))
    rows = [dict(v) for v in call.state.views.values() if v["tableId"] == table["id"]]
    return paged(rows, call.body)


def views_get(call):
    view = call.state.views.get(call.params["id"])
    if view is None:
        raise not_found("view", call.params["id"])
    return dict(view)


def fields_page(call):
    table = find_table(call.state, call.params["tableId"])
    return paged(copy.deepcopy(table["fields"]), call.body)


def fields_types(call):
    return {"types": [{"type": kind, "schema": True, "read": True,
                       "write": kind not in COMPUTED_TYPES,
                       "analysis": kind in NUMERIC_TYPES or kind in ("date", "single", "checkbox")}
                      for kind in FIELD_TYPES]}


def fields_create(call):
    body = call.body
    table = find_table(call.state, call.params["tableId"])
    name = text(body, "name", 1, 128)
    kind = choice(body, "type", FIELD_TYPES)
    config, options = _field_config(body), _field_options(body)
    if boolean(body, "dryRun"):
        return {"id": None, "tableId": table["id"], "name": name, "type": kind,
                "config": config, "options": options, "version": 1, "dryRun": True}
    field = new_field(call.state, table, name, kind, config, options)
    table["version"] += 1
    return copy.deepcopy(field)


def fields_update(call):
    body = call.body
    table = find_table(call.state, call.params["tableId"])
    field = find_field(table, call.params["id"])
    expected = integer(body, "expectedVersion", 0, 2_147_483_647)
    if expected != field["version"]:
        raise conflict("field was changed by someone else",
                       {"expectedVersion": expected, "currentVersion": field["version"]})
    changed = copy.deepcopy(field)
    changed["name"] = text(body, "name", 1, 128, default=field["name"])
    changed["type"] = choice(body, "type", FIELD_TYPES, default=field["type"])
    if changed["type"] != field["type"] and table["records"]:
        raise invalid("type", "populated fields cannot change their type")
    changed["config"] = _field_config(body) if "config" in body else field["config"]
    changed["options"] = _field_options(body) if "options" in body else field["options"]
    changed["version"] += 1
    if boolean(body, "dryRun"):
        return {**changed, "dryRun": True}
    field.update(changed)
    table["version"] += 1
    return copy.deepcopy(field)


def _field_config(body):
    config = obj(body, "config", default={})
    for name, value in config.items():
        if name not in CONFIG_MEMBERS:
            raise invalid(f"config.{name}", "unknown member")
        if name in ("precision", "decimalPlaces"):
            integer(config, name, 0, 12)
        if name == "currencyCode" and not (isinstance(value, str) and len(value) == 3
                                           and value.isascii() and value.isupper()):
            raise invalid("config.currencyCode", "must be three capital letters")
        if name == "tableId" and not is_id(value):
            raise invalid("config.tableId", "must be an id string")
    return config


def _field_options(body):
    if "options" not in body:
        return []
    options = array(body, "options", 1, 100)
    for index, option in enumerate(options):
        where = f"options[{index}]"
        if not isinstance(option, dict) or set(option) - {"key", "value", "color"}:
            raise invalid(where, "must be an object with key, value and color")
        if not _option_key(option.get("key")):
            raise invalid(where + ".key", "must be 1-64 letters, digits, '_' or '-'")
        text(option, "value", 1, 128)
    return options


def _option_key(value):
    allowed = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-")
    return isinstance(value, str) and 1 <= len(value) <= 64 and set(value) <= allowed
