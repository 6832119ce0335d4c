#include "mcp/tools.h"

#include "system/input.h"
#include "system/pipeline.h"

namespace {

// Members the pipeline fills in when they are absent, so a caller need not.
bool defaulted(const Operation& operation, std::string_view member) {
  json::Value body = json::Value::object();
  fillDefaults(operation, body);
  return body.has(member);
}

json::Value patterned(const char* pattern, const char* description) {
  json::Value schema = json::Value::object();
  schema.set("type", json::Value::string("string"));
  schema.set("pattern", json::Value::string(pattern));
  schema.set("description", json::Value::string(description));
  return schema;
}

json::Value flag(const char* description) {
  json::Value schema = json::Value::object();
  schema.set("type", json::Value::string("boolean"));
  schema.set("description", json::Value::string(description));
  return schema;
}

std::string title(const Operation& operation) {
  std::string text = operation.command;
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string description(const Operation& operation) {
  std::string text = operation.description + " (operation " + operation.op + "; ";
  text += operation.write ? "writes; an idempotencyKey makes a retry safe)." : "reads only).";
  if (allowsDryRun(operation) && operation.inputSchema.find("properties") != nullptr &&
      operation.inputSchema.find("properties")->has("dryRun")) {
    text += " Preview with dryRun first.";
  }
  if (needsConfirmation(operation)) text += " Revokes or deletes: refused unless confirm is true.";
  return text;
}

json::Value annotations(const Operation& operation) {
  json::Value hints = json::Value::object();
  hints.set("title", json::Value::string(title(operation)));
  hints.set("readOnlyHint", json::Value::boolean(!operation.write));
  if (operation.write) hints.set("destructiveHint", json::Value::boolean(needsConfirmation(operation)));
  hints.set("idempotentHint", json::Value::boolean(!operation.write || operation.idempotent));
  hints.set("openWorldHint", json::Value::boolean(false));
  return hints;
}

}  // namespace

std::string toolName(const Operation& operation) {
  std::string name = operation.command;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name;
}

bool inScope(const Scope& scope, const Operation& operation) {
  if (scope.readOnly && operation.write) return false;
  return !scope.names || scope.names->count(toolName(operation)) > 0;
}

std::vector<Tool> scopedTools(const Scope& scope, std::string& unknown) {
  std::vector<Tool> tools;
  std::set<std::string> found;
  for (const Operation& operation : operations()) {
    if (!operation.enabled) continue;
    std::string name = toolName(operation);
    found.insert(name);
    if (!inScope(scope, operation)) continue;
    tools.push_back(Tool{std::move(name), &operation});
  }
  unknown.clear();
  if (scope.names) {
    for (const std::string& name : *scope.names) {
      if (found.count(name) == 0) {
        unknown = name;
        break;
      }
    }
  }
  return tools;
}

json::Value inputSchema(const Operation& operation) {
  json::Value schema = json::Value::object();
  for (const json::Member& member : operation.inputSchema.members()) {
    // A catalog annotation for the command line; every listed tool is enabled.
    if (member.first != "x-runtime-enabled") schema.set(member.first, member.second);
  }
  json::Value properties = schema.has("properties") ? *schema.find("properties") : json::Value::object();
  json::Value required = json::Value::array();
  if (const json::Value* listed = schema.find("required"); listed != nullptr && listed->isArray()) {
    for (const json::Value& name : listed->items()) {
      if (!name.isString() || !defaulted(operation, name.text())) required.push(name);
    }
  }
  for (const std::string& param : pathParams(operation.path).value_or(std::vector<std::string>{})) {
    const char* argument = param == "tableId" ? kTableArgument : kIdArgument;
    properties.set(argument, patterned("^[A-Za-z0-9_-]{1,128}$", "Path parameter"));
    required.push(json::Value::string(argument));
  }
  if (operation.write) {
    properties.set(kKeyArgument, patterned("^[A-Za-z0-9._:-]{8,128}$",
                                           "Idempotency key; reuse exactly this key to retry the same write"));
  }
  if (allowsAllPages(operation)) {
    properties.set(kAllArgument, flag("Follow every page (at most 10,000 rows)"));
  }
  if (needsConfirmation(operation)) {
    json::Value confirm = flag("Must be true: confirms revoking or deleting");
    confirm.set("const", json::Value::boolean(true));
    properties.set(kConfirmArgument, std::move(confirm));
  }
  schema.set("type", json::Value::string("object"));
  schema.set("properties", std::move(properties));
  schema.set("required", std::move(required));
  return schema;
}

json::Value toolDefinition(const Tool& tool, const Era& era) {
  json::Value definition = json::Value::object();
  definition.set("name", json::Value::string(tool.name));
  // Titles beside the name arrived after the first handshake revision.
  if (era.version != "2025-03-26") definition.set("title", json::Value::string(title(*tool.operation)));
  definition.set("description", json::Value::string(description(*tool.operation)));
  definition.set("inputSchema", inputSchema(*tool.operation));
  definition.set("annotations", annotations(*tool.operation));
  return definition;
}
