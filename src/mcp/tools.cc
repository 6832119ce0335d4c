#include "mcp/tools.h"

#include <set>

#include "mcp/continuation.h"
#include "mcp/tool_texts.h"
#include "platform/text.h"
#include "system/input.h"
#include "system/pipeline.h"

namespace {

// Members the pipeline fills in when they are absent, so a caller need not.
bool defaulted(const Operation& operation, std::string_view member) {
  platform::json::Value body = platform::json::Value::object();
  fillDefaults(operation, body);
  return body.has(member);
}

platform::json::Value patterned(const char* pattern) {
  platform::json::Value schema = platform::json::Value::object();
  schema.set("type", platform::json::Value::string("string"));
  schema.set("pattern", platform::json::Value::string(pattern));
  return schema;
}

platform::json::Value flag(const std::string& description) {
  platform::json::Value schema = platform::json::Value::object();
  schema.set("type", platform::json::Value::string("boolean"));
  schema.set("description", platform::json::Value::string(description));
  return schema;
}

std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string title(const Operation& operation) { return capitalized(operation.command); }

bool takesDryRun(const Operation& operation) {
  const platform::json::Value* properties = operation.inputSchema.find("properties");
  return allowsDryRun(operation) && properties != nullptr && properties->has(kDryRunArgument);
}

platform::json::Value annotations(const Operation& operation, const Era& era) {
  platform::json::Value hints = platform::json::Value::object();
  // Later revisions carry the title beside the name; only the first needs it here.
  if (!era.toolTitle) hints.set("title", platform::json::Value::string(title(operation)));
  hints.set("readOnlyHint", platform::json::Value::boolean(!operation.write));
  if (operation.write) hints.set("destructiveHint", platform::json::Value::boolean(needsConfirmation(operation)));
  hints.set("idempotentHint", platform::json::Value::boolean(!operation.write || operation.idempotent));
  hints.set("openWorldHint", platform::json::Value::boolean(false));
  return hints;
}

bool named(const Scope& scope, const Operation& operation) {
  return scope.names && scope.names->count(toolName(operation)) > 0;
}

bool selected(const Scope& scope, const Operation& operation) {
  return selectedToolsets(scope).count(toolsetOf(operation)) > 0 || named(scope, operation);
}

}  // namespace

std::string pathIdText(const Operation& operation, std::string_view argument) {
  if (argument == kTableArgument) return "table id from table_list";
  const ToolText* text = toolText(operation.operationId);
  return text == nullptr || text->id.empty() ? "id" : std::string(text->id);
}

std::string toolName(const Operation& operation) {
  std::string name = operation.command;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name;
}

bool listedIn(const Scope& scope, const Operation& operation) {
  return operation.enabled && !(scope.readOnly && operation.write) && selected(scope, operation);
}

bool reachableIn(const Scope& scope, const Operation& operation) {
  if (scope.readOnly && operation.write) return false;
  return !closedScope(scope) || selected(scope, operation);
}

Result<std::vector<Tool>> scopedTools(const Scope& scope) {
  std::vector<Tool> tools;
  for (const Operation& operation : operations()) {
    if (listedIn(scope, operation)) tools.push_back(Tool{toolName(operation), &operation});
  }
  // Most servers name no tools: the names of all tools are gathered only to
  // check the named ones.
  if (scope.names) {
    std::set<std::string> found;
    for (const Operation& operation : operations()) {
      if (operation.enabled) found.insert(toolName(operation));
    }
    for (const std::string& name : *scope.names) {
      if (found.count(name) == 0) return fail(Code::InvalidArgument, "未知工具 " + name);
    }
  }
  return tools;
}

std::vector<Tool> unlistedTools(const Scope& scope) {
  std::vector<Tool> tools;
  for (const Operation& operation : operations()) {
    if (operation.enabled && reachableIn(scope, operation) && !listedIn(scope, operation)) {
      tools.push_back(Tool{toolName(operation), &operation});
    }
  }
  return tools;
}

platform::json::Value inputSchema(const Operation& operation, bool namesDialect) {
  platform::json::Value schema = platform::json::Value::object();
  for (const platform::json::Member& member : operation.inputSchema.members()) {
    // A catalog annotation for the command line; every listed tool is enabled.
    if (member.first == "x-runtime-enabled" || (!namesDialect && member.first == "$schema")) continue;
    schema.set(member.first, member.second);
  }
  platform::json::Value properties =
      schema.has("properties") ? *schema.find("properties") : platform::json::Value::object();
  platform::json::Value required = platform::json::Value::array();
  if (const platform::json::Value* listed = schema.find("required"); listed != nullptr && listed->isArray()) {
    for (const platform::json::Value& name : listed->items()) {
      if (!name.isString() || !defaulted(operation, name.text())) required.push(name);
    }
  }
  for (const std::string& param : pathParams(operation.path).value_or(std::vector<std::string>{})) {
    const char* argument = param == "tableId" ? kTableArgument : kIdArgument;
    platform::json::Value id = patterned(kPathIdPattern);
    id.set("description", platform::json::Value::string(capitalized(pathIdText(operation, argument))));
    properties.set(argument, std::move(id));
    required.push(platform::json::Value::string(argument));
  }
  // What the key is for, the description and the server's instructions say.
  if (operation.write) properties.set(kKeyArgument, patterned("^[A-Za-z0-9._:-]{8,128}$"));
  if (allowsAllPages(operation)) {
    properties.set(kAllArgument,
                   flag("Follow every page (at most " + platform::withThousandsCommas(kMaxAllRows) + " rows)"));
  }
  // The server's instructions say once what every listing's cursor is for.
  if (cutsRows(operation) && !takesServiceCursor(operation)) {
    platform::json::Value cursor = platform::json::Value::object();
    cursor.set("type", platform::json::Value::string("string"));
    properties.set(kCursorArgument, std::move(cursor));
  }
  if (needsConfirmation(operation)) {
    platform::json::Value confirm = flag("Must be true: confirms revoking or deleting");
    confirm.set("const", platform::json::Value::boolean(true));
    properties.set(kConfirmArgument, std::move(confirm));
  }
  schema.set("type", platform::json::Value::string("object"));
  schema.set("properties", std::move(properties));
  schema.set("required", std::move(required));
  return schema;
}

std::string toolSummary(const Operation& operation) {
  const ToolText* text = toolText(operation.operationId);
  std::string_view whole = text != nullptr ? std::string_view(text->text) : std::string_view(operation.description);
  std::size_t end = whole.find(". ");
  return std::string(end == std::string_view::npos ? whole : whole.substr(0, end + 1));
}

std::string toolDescription(const Operation& operation) {
  const ToolText* text = toolText(operation.operationId);
  std::string description = text != nullptr ? std::string(text->text) : operation.description;
  if (!description.ends_with('.')) description += '.';
  if (takesDryRun(operation)) {
    description += " Preview with dryRun: true, then send once with an idempotencyKey of your own; reuse it to retry.";
  } else if (operation.write) {
    description += " Send with an idempotencyKey of your own; reuse it to retry.";
  }
  if (needsConfirmation(operation)) description += " Runs only with confirm: true.";
  return description + " (operation " + operation.operationId + ")";
}

std::string toolAccess(const Operation& operation) {
  if (!operation.write) return "reads";
  return needsConfirmation(operation) ? "destructive" : "writes";
}

platform::json::Value toolDefinition(const Tool& tool, const Era& era) {
  platform::json::Value definition = platform::json::Value::object();
  definition.set("name", platform::json::Value::string(tool.name));
  // Titles beside the name arrived after the first handshake revision.
  if (era.toolTitle) definition.set("title", platform::json::Value::string(title(*tool.operation)));
  definition.set("description", platform::json::Value::string(toolDescription(*tool.operation)));
  definition.set("inputSchema", inputSchema(*tool.operation, era.schemaDialectNamed));
  definition.set("annotations", annotations(*tool.operation, era));
  return definition;
}
