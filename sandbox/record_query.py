"""Record filters, listing cursors and the typing of record values."""

import base64
import hashlib
import hmac
from decimal import Decimal

from checks import decimal_of, is_id
from handlers_schema import NUMERIC_TYPES
from wire import dumps, invalid

COMPARISONS = {
    "eq": lambda a, b: a == b, "ne": lambda a, b: a != b,
    "gt": lambda a, b: a is not None and a > b, "gte": lambda a, b: a is not None and a >= b,
    "lt": lambda a, b: a is not None and a < b, "lte": lambda a, b: a is not None and a <= b,
}
LIST_TESTS = {
    "in": lambda a, items: a in items, "notIn": lambda a, items: a not in items,
    "hasAny": lambda a, items: any(_has(a, item) for item in items),
    "hasAll": lambda a, items: all(_has(a, item) for item in items),
}
# Cursors are signed rather than stored, so they stay valid for as long as the query does.
CURSOR_KEY = b"velmora-sandbox-cursor"


def compile_filter(table, spec, where="filter"):
    """A predicate over records for a filter object (None matches everything)."""
    if spec is None:
        return lambda record: True
    if not isinstance(spec, dict) or set(spec) - {"op", "fieldId", "value", "conditions"}:
        raise invalid(where, "must be a filter object")
    op = spec.get("op")
    if op in ("and", "or"):
        return _compile_group(table, spec, op, where)
    field = _filter_field(table, spec, where)
    fid = field["id"]
    if op in ("isEmpty", "isNotEmpty"):
        wanted = op == "isEmpty"
        return lambda record: (record["values"].get(fid) in (None, "")) == wanted
    if op in COMPARISONS:
        test, value = COMPARISONS[op], _typed(field, spec.get("value"), where + ".value")
        return lambda record: _safe(test, record["values"].get(fid), value)
    if op == "has":
        value = spec.get("value")
        return lambda record: _has(record["values"].get(fid), value)
    if op in LIST_TESTS:
        items = _typed_list(field, spec.get("value"), where + ".value")
        return lambda record: LIST_TESTS[op](record["values"].get(fid), items)
    raise invalid(where + ".op", "unknown filter operator")


def _compile_group(table, spec, op, where):
    conditions = spec.get("conditions")
    if not isinstance(conditions, list) or not 1 <= len(conditions) <= 20:
        raise invalid(where + ".conditions", "must hold 1 to 20 filters")
    tests = [compile_filter(table, c, f"{where}.conditions[{i}]") for i, c in enumerate(conditions)]
    combine = all if op == "and" else any
    return lambda record: combine(test(record) for test in tests)


def _filter_field(table, spec, where):
    field_id = spec.get("fieldId")
    for field in table["fields"]:
        if field["id"] == field_id:
            return field
    raise invalid(where + ".fieldId", "not a field of this table")


def _typed(field, value, where):
    if value is None or field["type"] not in NUMERIC_TYPES:
        return value
    return decimal_of(value, where)


def _typed_list(field, value, where):
    if not isinstance(value, list) or len(value) > 100:
        raise invalid(where, "must be an array of at most 100 values")
    return [_typed(field, item, where) for item in value]


def _safe(test, left, right):
    try:
        return test(left, right)
    except TypeError:  # a number compared with text, for example
        return False


def _has(value, item):
    if isinstance(value, list):
        return item in value
    return isinstance(value, str) and isinstance(item, str) and item in value


def issue_cursor(table_id, offset, fingerprint):
    payload = f"{table_id}:{offset}:{fingerprint}"
    signature = hmac.new(CURSOR_KEY, payload.encode(), "sha256").hexdigest()[:16]
    return base64.urlsafe_b64encode(f"{payload}:{signature}".encode()).decode().rstrip("=")


def read_cursor(cursor, table_id, fingerprint):
    """The offset a cursor of ours stands for; anything else is refused."""
    try:
        padded = cursor + "=" * (-len(cursor) % 4)
        payload, _, signature = base64.urlsafe_b64decode(padded).decode().rpartition(":")
        expected = hmac.new(CURSOR_KEY, payload.encode(), "sha256").hexdigest()[:16]
        owner, offset, query = payload.split(":")
        if hmac.compare_digest(signature, expected) and owner == table_id and query == fingerprint:
            return int(offset)
    except (ValueError, UnicodeError):
        pass
    raise invalid("cursor", "unknown or expired cursor")


def query_fingerprint(body):
    """Ties a cursor to the filter it was issued for: another filter means other rows."""
    key = dumps(body.get("filter"))
    return hashlib.sha256(key.encode("utf-8")).hexdigest()[:12]


def typed_value(field, value, where):
    """A value as a record of this field stores it; numbers become exact decimals."""
    if value is None:
        return None
    kind = field["type"]
    if kind in NUMERIC_TYPES:
        return _number(field, value, where)
    if kind == "checkbox":
        if not isinstance(value, bool):
            raise invalid(where, "must be a boolean")
        return value
    if kind == "multi":
        if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
            raise invalid(where, "must be an array of strings")
        return value
    if not isinstance(value, str):
        raise invalid(where, "must be a string")
    if kind == "single" and value not in [option["value"] for option in field["options"]]:
        raise invalid(where, "must be one of the field's options")
    if kind == "user" and not is_id(value):
        raise invalid(where, "must be a member id")
    return value


def _number(field, value, where):
    number = decimal_of(value, where)
    precision = field["config"].get("precision")
    if precision is None:
        return number
    step = Decimal(1).scaleb(-precision)
    if number.quantize(step) != number:
        raise invalid(where, f"has more than {precision} decimal places")
    return number.quantize(step)
