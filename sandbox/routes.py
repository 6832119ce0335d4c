"""The routing table: one entry per enabled operation, keyed by method and path template."""

from dataclasses import dataclass, field
from typing import Callable

import handlers_access as access
import handlers_automations as automations
import handlers_design as design
import handlers_formulas as formulas
import handlers_records as records
import handlers_schema as schema
from wire import ApiError, invalid

PAGING = ("pageNo", "pageSize", "rainbow", "sortField", "sortOrder")
FIELD_DEFINITION = ("name", "type", "config", "dryRun", "options")
VERSION_PAIR = ("expectedTableVersion", "expectedReferencedTableVersions")
RULE_SET = ("appId", "ruleId", "ruleName", "description", "triggerType", "triggerJson",
            "actionsJson", "expectedRevision")
RULE_REQUIRED = ("appId", "ruleName", "triggerType", "triggerJson", "actionsJson")


@dataclass(frozen=True)
class Route:
    op: str
    method: str
    template: str  # below "/open/v1" or "/agent/v1"
    handler: Callable
    write: bool = False
    allowed: tuple = ()
    required: tuple = ()


@dataclass
class Call:
    """What a handler gets: the demo data, path values, the body and the caller."""
    state: object
    params: dict
    body: dict
    principal: object
    operations: list = field(default_factory=list)


TABLE = [
    Route("keys.current", "GET", "/keys/current", access.keys_current),
    Route("keys.page", "POST", "/keys/page-query", access.keys_page, False, PAGING, ("pageNo", "pageSize")),
    Route("keys.usage", "POST", "/keys/{id}/usage/page-query", access.keys_usage, False,
          ("pageNo", "pageSize", "rainbow"), ("pageNo", "pageSize")),
    Route("keys.revokeSelf", "POST", "/keys/current/revoke", access.keys_revoke_self, True),
    Route("auth.whoami", "GET", "/me", access.auth_whoami),
    Route("auth.permissions", "POST", "/me/capabilities", access.auth_permissions, False,
          ("resourceType", "resourceId"), ("resourceType", "resourceId")),
    Route("operations.capabilities", "GET", "/capabilities", access.operations_capabilities),
    Route("teams.page", "POST", "/teams/page-query", access.teams_page, False, PAGING, ("pageNo", "pageSize")),
    Route("teams.get", "GET", "/teams/{id}", access.teams_get),
    Route("apps.page", "POST", "/apps/page-query", schema.apps_page, False, PAGING, ("pageNo", "pageSize")),
    Route("apps.get", "GET", "/apps/{id}", schema.apps_get),
    Route("tables.page", "POST", "/tables/page-query", schema.tables_page, False,
          PAGING + ("appId",), ("pageNo", "pageSize", "appId")),
    Route("tables.get", "GET", "/tables/{id}", schema.tables_get),
    Route("views.page", "POST", "/views/page-query", schema.views_page, False,
          PAGING + ("tableId",), ("pageNo", "pageSize", "tableId")),
    Route("views.get", "GET", "/views/{id}", schema.views_get),
    Route("fields.page", "POST", "/tables/{tableId}/fields/page-query", schema.fields_page, False,
          PAGING, ("pageNo", "pageSize")),
    Route("tables.create", "POST", "/tables", schema.tables_create, True,
          ("appId", "name", "description", "dryRun", "folderId"), ("appId", "name")),
    Route("fields.create", "POST", "/tables/{tableId}/fields", schema.fields_create, True,
          FIELD_DEFINITION, ("name", "type")),
    Route("fields.update", "PATCH", "/tables/{tableId}/fields/{id}", schema.fields_update, True,
          FIELD_DEFINITION + ("expectedVersion",), ("expectedVersion",)),
    Route("records.query", "POST", "/tables/{tableId}/records/query", records.records_query, False,
          ("limit", "cursor", "viewId", "filter", "select", "sort"), ("limit",)),
    Route("records.get", "GET", "/tables/{tableId}/records/{id}", records.records_get),
    Route("records.create", "POST", "/tables/{tableId}/records", records.records_create, True,
          ("values", "dryRun"), ("values",)),
    Route("data.profile", "POST", "/tables/{tableId}/profile", records.data_profile, False,
          ("fields", "maxRecords"), ("fields",)),
    Route("data.aggregate", "POST", "/tables/{tableId}/aggregate", records.data_aggregate, False,
          ("metrics", "groupBy", "filter"), ("metrics", "groupBy")),
    Route("fields.types", "GET", "/field-types", schema.fields_types),
    Route("members.page", "POST", "/members/page-query", access.members_page, False,
          ("pageNo", "pageSize")),
    Route("formulas.catalog", "GET", "/formula/catalog", formulas.formulas_catalog),
    Route("formulas.validate", "POST", "/tables/{tableId}/formula/validations",
          formulas.formulas_validate, False, ("ast", "expression", "format") + VERSION_PAIR, ("ast",)),
    Route("formulas.test", "POST", "/tables/{tableId}/formula/tests", formulas.formulas_test, False,
          ("ast", "fixtures") + VERSION_PAIR, ("ast", "fixtures")),
    Route("formulas.generate", "POST", "/tables/{tableId}/formula/generations",
          formulas.formulas_generate, True,
          ("message", "fieldId", "currentAst", "baseFormula", "dryRun"), ("message",)),
    Route("formulas.status", "GET", "/tables/{tableId}/formula/generations/{id}",
          formulas.formulas_status),
    Route("formulas.cancel", "POST", "/tables/{tableId}/formula/generations/{id}/cancel",
          formulas.formulas_cancel, True),
    Route("automations.catalog", "GET", "/automation/catalog", automations.automations_catalog),
    Route("automations.list", "POST", "/automations/query", automations.automations_list, False,
          ("appId",), ("appId",)),
    Route("automations.get", "GET", "/automations/{id}", automations.automations_get),
    Route("automations.validate", "POST", "/automations/validate",
          automations.automations_validate, False, RULE_SET, RULE_REQUIRED),
    Route("automations.save", "POST", "/automations/save", automations.automations_save, True,
          RULE_SET + ("dryRun",), RULE_REQUIRED),
    Route("automations.status", "POST", "/automations/{id}/status",
          automations.automations_status, True,
          ("appId", "enabled", "expectedRevision", "dryRun"), ("appId", "enabled", "expectedRevision")),
    Route("design.catalog", "GET", "/design/catalog", design.design_catalog),
    Route("design.list", "POST", "/design/pages/query", design.design_list, False,
          ("appId",), ("appId",)),
    Route("design.get", "GET", "/design/pages/{id}", design.design_get),
    Route("design.create", "POST", "/design/pages", design.design_create, True,
          ("appId", "name", "dryRun", "config"), ("appId", "name")),
    Route("design.validate", "POST", "/design/validate", design.design_validate, False,
          ("appId", "config"), ("appId", "config")),
    Route("design.save", "POST", "/design/pages/{id}/draft", design.design_save, True,
          ("config", "expectedRevision", "dryRun"), ("config", "expectedRevision")),
    Route("design.publish", "POST", "/design/pages/{id}/publish", design.design_publish, True,
          ("expectedRevision", "dryRun"), ("expectedRevision",)),
    Route("design.runtime", "GET", "/design/pages/{id}/runtime", design.design_runtime),
    Route("apps.create", "POST", "/apps", schema.apps_create, True,
          ("name", "description", "avatar", "dryRun"), ("name",)),
]
ROUTES = {(route.method, route.template): route for route in TABLE}
OPERATIONS = [route.op for route in TABLE]
# Literal templates first, so "/keys/current" never reads as a placeholder.
MATCH_ORDER = sorted(ROUTES.values(), key=lambda route: route.template.count("{"))


def _segments_match(template, segments):
    """The placeholder values when the path fits the template, else None."""
    parts = template.split("/")
    if len(parts) != len(segments):
        return None
    params = {}
    for part, segment in zip(parts, segments):
        if part.startswith("{") and part.endswith("}"):
            if not segment:
                return None
            params[part[1:-1]] = segment
        elif part != segment:
            return None
    return params


def match(method, path):
    """The route and placeholder values for a path below the version prefix."""
    segments = path.split("/")
    allowed = set()
    for route in MATCH_ORDER:
        params = _segments_match(route.template, segments)
        if params is None:
            continue
        if route.method == method:
            return route, params
        allowed.add(route.method)
    if allowed:
        raise ApiError(405, "METHOD_NOT_ALLOWED", f"use {' or '.join(sorted(allowed))}",
                       {"allowed": sorted(allowed)})
    raise ApiError(404, "NOT_FOUND", "no such operation", {"path": path})


def check_members(route, body):
    """Refuses members outside the operation's input and missing required ones."""
    for name in body:
        if name not in route.allowed:
            raise invalid(name, "unknown member")
    for name in route.required:
        if name not in body:
            raise invalid(name, "required")
