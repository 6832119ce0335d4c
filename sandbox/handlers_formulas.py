"""The formula catalog, AST checks, fixture runs and generations."""

from checks import array, boolean, choice, decimal_of, integer, obj, text
from demo_data import now
from handlers_schema import NUMERIC_TYPES, find_table
from wire import ApiError, conflict, not_found

OPERATORS = {"+": lambda a, b: a + b, "-": lambda a, b: a - b,
             "*": lambda a, b: a * b, "/": lambda a, b: a / b}
FUNCTIONS = [
    {"name": "SUM", "arguments": ["number..."], "returns": "number"},
    {"name": "ROUND", "arguments": ["number", "digits"], "returns": "number"},
    {"name": "CONCAT", "arguments": ["string..."], "returns": "string"},
    {"name": "IF", "arguments": ["boolean", "any", "any"], "returns": "any"},
    {"name": "TODAY", "arguments": [], "returns": "date"},
]


def formulas_catalog(call):
    return {"functions": FUNCTIONS, "operators": list(OPERATORS),
            "nodeTypes": ["literal", "field", "binary"],
            "example": {"type": "binary", "op": "*",
                        "left": {"type": "field", "fieldId": "1234567890123456789"},
                        "right": {"type": "literal", "value": 2}}}


def _check_versions(call, table):
    if "expectedTableVersion" in call.body:
        expected = integer(call.body, "expectedTableVersion", 0, 2**63 - 1)
        if expected != table["version"]:
            raise conflict("table schema changed",
                           {"expectedTableVersion": expected, "tableVersion": table["version"]})
    obj(call.body, "expectedReferencedTableVersions", default={})


def _ast_errors(node, table, path="ast"):
    """Problems of a formula tree, each {"path", "message"}; empty when it is sound."""
    if not isinstance(node, dict):
        return [{"path": path, "message": "node must be an object"}]
    kind = node.get("type")
    if kind == "literal":
        return []
    if kind == "field":
        known = any(f["id"] == node.get("fieldId") for f in table["fields"])
        return [] if known else [{"path": path + ".fieldId", "message": "unknown field"}]
    if kind == "binary":
        if node.get("op") not in OPERATORS:
            return [{"path": path + ".op", "message": "unknown operator"}]
        return (_ast_errors(node.get("left"), table, path + ".left")
                + _ast_errors(node.get("right"), table, path + ".right"))
    return [{"path": path + ".type", "message": "unknown node type"}]


def _fields_of(node):
    if not isinstance(node, dict):
        return []
    if node.get("type") == "field":
        return [node.get("fieldId")]
    return _fields_of(node.get("left")) + _fields_of(node.get("right"))


def formulas_validate(call):
    table = find_table(call.state, call.params["tableId"])
    _check_versions(call, table)
    ast = obj(call.body, "ast")
    text(call.body, "expression", 0, 24000, default="")
    fmt = choice(call.body, "format", ("number", "string", "boolean", "date"), default="number")
    errors = _ast_errors(ast, table)
    return {"valid": not errors, "errors": errors, "returnType": fmt,
            "referencedFieldIds": sorted(set(_fields_of(ast))), "tableVersion": table["version"]}


def _evaluate(node, values):
    kind = node["type"]
    if kind == "literal":
        return node.get("value")
    if kind == "field":
        return values.get(node["fieldId"])
    left, right = _evaluate(node["left"], values), _evaluate(node["right"], values)
    if left is None or right is None:
        return None
    return OPERATORS[node["op"]](decimal_of(left, "left"), decimal_of(right, "right"))


def formulas_test(call):
    table = find_table(call.state, call.params["tableId"])
    _check_versions(call, table)
    ast = obj(call.body, "ast")
    errors = _ast_errors(ast, table)
    if errors:
        raise ApiError(422, "VALIDATION_FAILED", "formula is not valid", {"errors": errors})
    results = []
    for index, fixture in enumerate(array(call.body, "fixtures", 1, 20)):
        values = fixture.get("values", {}) if isinstance(fixture, dict) else {}
        try:
            results.append({"index": index, "value": _evaluate(ast, values), "error": None})
        except ApiError as error:
            results.append({"index": index, "value": None, "error": error.message})
        except ArithmeticError:
            results.append({"index": index, "value": None, "error": "arithmetic error"})
    return {"results": results}


def _candidate(table):
    numeric = [f for f in table["fields"] if f["type"] in NUMERIC_TYPES][:2]
    if len(numeric) < 2:
        return {"expression": "0", "ast": {"type": "literal", "value": 0}}
    left, right = numeric
    return {"expression": f"{{{left['name']}}} * {{{right['name']}}}",
            "ast": {"type": "binary", "op": "*",
                    "left": {"type": "field", "fieldId": left["id"]},
                    "right": {"type": "field", "fieldId": right["id"]}}}


def formulas_generate(call):
    table = find_table(call.state, call.params["tableId"])
    body = call.body
    text(body, "message", 1, 8000)
    text(body, "baseFormula", 0, 24000, default="")
    generation = {"generationId": None, "tableId": table["id"], "status": "RUNNING",
                  "candidate": None, "createdAt": now()}
    if boolean(body, "dryRun"):
        return {**generation, "status": "NOT_STARTED", "dryRun": True}
    generation["generationId"] = call.state.new_id("generation")
    call.state.generations[generation["generationId"]] = generation
    return dict(generation)


def _generation(call):
    table = find_table(call.state, call.params["tableId"])
    generation = call.state.generations.get(call.params["id"])
    if generation is None or generation["tableId"] != table["id"]:
        raise not_found("generation", call.params["id"])
    return table, generation


def formulas_status(call):
    """A running generation finishes when it is first looked at, with a validated candidate."""
    table, generation = _generation(call)
    if generation["status"] == "RUNNING":
        generation.update(status="SUCCEEDED", candidate={**_candidate(table), "validated": True})
    return dict(generation)


def formulas_cancel(call):
    _, generation = _generation(call)
    if generation["status"] not in ("RUNNING", "CANCELLED"):
        raise conflict("generation already finished", {"status": generation["status"]})
    generation["status"] = "CANCELLED"
    return dict(generation)
