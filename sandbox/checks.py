"""Checks of request body members; each returns the value or raises a 422."""

from decimal import Decimal, InvalidOperation

from wire import invalid

DIGITS = frozenset("0123456789")
HEX = frozenset("0123456789abcdef")


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def is_id(value):
    """A decimal identifier of 1 to 19 digits without a leading zero."""
    return (isinstance(value, str) and 1 <= len(value) <= 19
            and value[0] != "0" and set(value) <= DIGITS)


def integer(body, name, low, high, default=None):
    value = body.get(name, default)
    if not is_int(value) or not low <= value <= high:
        raise invalid(name, f"must be an integer from {low} to {high}")
    return value


def text(body, name, low, high, default=None):
    value = body.get(name, default)
    if not isinstance(value, str) or not low <= len(value) <= high:
        raise invalid(name, f"must be a string of {low} to {high} characters")
    return value


def boolean(body, name, default=False):
    value = body.get(name, default)
    if not isinstance(value, bool):
        raise invalid(name, "must be a boolean")
    return value


def obj(body, name, default=None):
    value = body.get(name, default)
    if not isinstance(value, dict):
        raise invalid(name, "must be an object")
    return value


def array(body, name, low, high):
    value = body.get(name)
    if not isinstance(value, list) or not low <= len(value) <= high:
        raise invalid(name, f"must be an array of {low} to {high} items")
    return value


def identifier(body, name):
    value = body.get(name)
    if not is_id(value):
        raise invalid(name, "must be an id string")
    return value


def id_list(body, name, most):
    value = body.get(name, [])
    if not isinstance(value, list) or len(value) > most:
        raise invalid(name, f"must be an array of at most {most} ids")
    if not all(is_id(item) for item in value) or len(set(value)) != len(value):
        raise invalid(name, "must hold unique id strings")
    return value


def choice(body, name, choices, default=None):
    value = body.get(name, default)
    if value not in choices:
        raise invalid(name, "must be one of " + ", ".join(choices))
    return value


def revision(body, name):
    value = body.get(name)
    if not isinstance(value, str) or len(value) != 64 or not set(value) <= HEX:
        raise invalid(name, "must be 64 lower-case hexadecimal digits")
    return value


def decimal_of(value, name):
    """A number or numeric string as an exact Decimal."""
    if is_int(value) or isinstance(value, Decimal):
        return Decimal(value)
    if isinstance(value, str):
        try:
            number = Decimal(value)
        except InvalidOperation:
            number = None
        if number is not None and number.is_finite():
            return number
    raise invalid(name, "must be a number")


def paged(rows, body):
    """One page of rows in the pageNo/pageSize shape shared by the *.page operations."""
    page_no = integer(body, "pageNo", 1, 1_000_000, default=1)
    page_size = integer(body, "pageSize", 1, 200, default=20)
    boolean(body, "rainbow")
    choice(body, "sortField", ("sortNo",), default="sortNo")
    choice(body, "sortOrder", ("asc",), default="asc")
    start = (page_no - 1) * page_size
    return {"rows": rows[start:start + page_size], "total": len(rows),
            "pageNo": page_no, "pageSize": page_size}
