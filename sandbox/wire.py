"""JSON text, the service envelope and service errors.

JSON is written by hand because Python's encoder would turn Decimal('1234.50')
into a float; exact decimals must keep their digits (trailing zeros included).
"""

import json
from decimal import Decimal


class ApiError(Exception):
    """A refusal that becomes a failure envelope with its HTTP status."""

    def __init__(self, status, code, message, details=None, headers=()):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.details = details if details is not None else {}
        self.headers = list(headers)


def not_found(resource, ident):
    return ApiError(404, "NOT_FOUND", f"{resource} not found",
                    {"resource": resource, "id": ident})


def invalid(field, reason):
    return ApiError(422, "VALIDATION_FAILED", f"{field}: {reason}",
                    {"field": field, "reason": reason})


def conflict(message, details):
    return ApiError(409, "CONFLICT", message, details)


def success(data):
    return {"code": "OK", "success": True, "message": "ok", "data": data}


def failure(error, request_id):
    return {"code": error.code, "success": False, "message": error.message,
            "data": {"requestId": request_id, "details": error.details}}


def dumps(value):
    parts = []
    _write(value, parts)
    return "".join(parts)


def _write(value, out):
    if value is None:
        out.append("null")
    elif value is True:
        out.append("true")
    elif value is False:
        out.append("false")
    elif isinstance(value, str):
        out.append(json.dumps(value, ensure_ascii=False))
    elif isinstance(value, Decimal):
        out.append(format(value, "f"))
    elif isinstance(value, (int, float)):
        out.append(repr(value))
    elif isinstance(value, dict):
        _write_members(value, out)
    elif isinstance(value, (list, tuple)):
        out.append("[")
        for index, item in enumerate(value):
            if index:
                out.append(",")
            _write(item, out)
        out.append("]")
    else:
        raise TypeError(f"cannot write {type(value).__name__} as JSON")


def _write_members(value, out):
    out.append("{")
    for index, (name, item) in enumerate(value.items()):
        if index:
            out.append(",")
        out.append(json.dumps(name, ensure_ascii=False))
        out.append(":")
        _write(item, out)
    out.append("}")


def loads(text):
    """Read JSON keeping fractional numbers exact; NaN and Infinity are refused."""
    return json.loads(text, parse_float=Decimal, parse_constant=_refuse_constant)


def _refuse_constant(name):
    raise ValueError(f"{name} is not JSON")


def parse_body(raw):
    """The request body as a JSON object, or a 422 naming what is wrong."""
    try:
        value = loads(raw.decode("utf-8"))
        dumps(value).encode("utf-8")  # lone surrogates cannot be stored or echoed
    except (UnicodeError, ValueError, RecursionError):
        raise invalid("body", "must be UTF-8 JSON") from None
    if not isinstance(value, dict):
        raise invalid("body", "must be a JSON object")
    return value
