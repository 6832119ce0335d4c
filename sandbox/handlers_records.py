"""Record listing, reading and creation, and the two analysis operations."""

from decimal import Decimal

from checks import array, boolean, choice, id_list, integer, is_id, obj, text
from demo_data import new_record, now
from handlers_schema import COMPUTED_TYPES, NUMERIC_TYPES, find_table
from record_query import (compile_filter, issue_cursor, query_fingerprint, read_cursor,
                          typed_value)
from wire import dumps, invalid, not_found

METRIC_OPS = ("count", "sum", "avg", "min", "max")
AVERAGE_STEP = Decimal("0.0001")


def _fields_by_id(table):
    return {field["id"]: field for field in table["fields"]}


def _known_fields(table, ids, name):
    fields = _fields_by_id(table)
    for field_id in ids:
        if field_id not in fields:
            raise invalid(name, f"{field_id} is not a field of this table")
    return [fields[field_id] for field_id in ids]


def _project(record, selected):
    values = record["values"]
    if selected is not None:
        values = {field_id: values.get(field_id) for field_id in selected}
    return {"id": record["id"], "createdAt": record["createdAt"], "values": dict(values)}


def records_query(call):
    body = call.body
    table = find_table(call.state, call.params["tableId"])
    limit = integer(body, "limit", 1, 200)
    selected = id_list(body, "select", 300) if "select" in body else None
    _known_fields(table, selected or [], "select")
    if body.get("viewId") is not None:
        raise invalid("viewId", "must be null")
    if body.get("sort", []) != []:
        raise invalid("sort", "sorting is not supported")
    keep = compile_filter(table, body.get("filter"))
    matches = [record for record in table["records"] if keep(record)]
    fingerprint = query_fingerprint(body)
    cursor = body.get("cursor")
    if cursor is not None and not isinstance(cursor, str):
        raise invalid("cursor", "must be a string or null")
    offset = 0 if cursor is None else read_cursor(cursor, table["id"], fingerprint)
    end = offset + limit
    return {"rows": [_project(r, selected) for r in matches[offset:end]],
            "nextCursor": issue_cursor(table["id"], end, fingerprint) if end < len(matches) else None,
            "total": len(matches)}


def records_get(call):
    table = find_table(call.state, call.params["tableId"])
    record = table["recordIndex"].get(call.params["id"])
    if record is None:
        raise not_found("record", call.params["id"])
    return _project(record, None)


def records_create(call):
    table = find_table(call.state, call.params["tableId"])
    given = obj(call.body, "values")
    if not 1 <= len(given) <= 300:
        raise invalid("values", "must hold 1 to 300 members")
    fields = _fields_by_id(table)
    values = {}
    for field_id, value in given.items():
        field = fields.get(field_id) if is_id(field_id) else None
        if field is None or field["type"] in COMPUTED_TYPES:
            raise invalid(f"values.{field_id}", "not a writable field of this table")
        values[field_id] = typed_value(field, value, f"values.{field_id}")
    if boolean(call.body, "dryRun"):
        return {"id": None, "createdAt": now(), "values": values, "dryRun": True}
    full = {field_id: values.get(field_id) for field_id in fields}
    return _project(new_record(call.state, table, full, now()), None)


def data_profile(call):
    table = find_table(call.state, call.params["tableId"])
    fields = _known_fields(table, id_list(call.body, "fields", 300), "fields")
    most = integer(call.body, "maxRecords", 1, 10_000, default=1000)
    scanned = table["records"][:most]
    return {"fields": [_profile_field(field, scanned) for field in fields],
            "rowCount": len(scanned), "total": len(table["records"]),
            "sampled": len(scanned) < len(table["records"])}


def _profile_field(field, records):
    values = [record["values"].get(field["id"]) for record in records]
    present = [value for value in values if value is not None]
    summary = {"fieldId": field["id"], "name": field["name"], "type": field["type"],
               "count": len(present), "nullCount": len(values) - len(present),
               "distinctCount": len({dumps(value) for value in present})}
    if field["type"] in NUMERIC_TYPES and present:
        summary.update(min=min(present), max=max(present), sum=sum(present, Decimal(0)))
    return summary


def data_aggregate(call):
    table = find_table(call.state, call.params["tableId"])
    metrics = [_metric(table, m, f"metrics[{i}]")
               for i, m in enumerate(array(call.body, "metrics", 1, 20))]
    group_by = [f["id"] for f in _known_fields(table, id_list(call.body, "groupBy", 3), "groupBy")]
    keep = compile_filter(table, call.body.get("filter"))
    groups = {}
    for record in table["records"]:
        if keep(record):
            key = tuple(_group_value(record["values"].get(field_id)) for field_id in group_by)
            groups.setdefault(key, []).append(record)
    rows = []
    for key in sorted(groups, key=lambda k: tuple((v is None, "" if v is None else v) for v in k)):
        row = dict(zip(group_by, key))
        for op, field_id, alias in metrics:
            row[alias] = _measure(op, field_id, groups[key])
        rows.append(row)
    return {"rows": rows, "total": len(rows), "groupBy": group_by}


def _group_value(value):
    return tuple(value) if isinstance(value, list) else value


def _metric(table, spec, where):
    if not isinstance(spec, dict) or set(spec) - {"op", "fieldId", "alias"}:
        raise invalid(where, "must be an object with op, fieldId and alias")
    op = choice(spec, "op", METRIC_OPS)
    alias = text(spec, "alias", 1, 64)
    if not (alias[0].isascii() and alias[0].isalpha()
            and all(c.isascii() and (c.isalnum() or c == "_") for c in alias)):
        raise invalid(where + ".alias", "must start with a letter and hold letters, digits, '_'")
    field_id = spec.get("fieldId")
    if field_id is None and op == "count":
        return op, None, alias
    field = _known_fields(table, [field_id], where + ".fieldId")[0]
    if op in ("sum", "avg") and field["type"] not in NUMERIC_TYPES:
        raise invalid(where + ".fieldId", f"{op} needs a numeric field")
    return op, field_id, alias


def _measure(op, field_id, records):
    if field_id is None:
        return len(records)
    values = [r["values"].get(field_id) for r in records]
    values = [v for v in values if v is not None]
    if op == "count":
        return len(values)
    if not values:
        return None
    if op == "sum":
        return sum(values, Decimal(0))
    if op == "avg":
        return (sum(values, Decimal(0)) / len(values)).quantize(AVERAGE_STEP)
    return min(values) if op == "min" else max(values)
