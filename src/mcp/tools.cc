/*
 * Turns catalog operations into tools and decides which of them a scope lists or lets run.
 * scopedTools and unlistedTools walk operations() in catalog order and split the enabled ones with
 * listedIn and reachableIn. toolDefinition then builds one tool's name, title, description, input
 * schema and annotations, several of them shaped by the Era's flags. A description comes from the
 * ToolText table when it has the operation id, else from the catalog, and ends with write advice
 * drawn from the control arguments and the confirmation rule.
 */
#include "mcp/tools.h"

#include <set>

#include "mcp/control_arguments.h"
#include "mcp/tool_texts.h"
#include "system/input.h"
#include "system/pipeline.h"

namespace {

// Members the pipeline fills in when they are absent, so a caller need not.
bool defaulted(const Operation& operation, std::string_view member) {
  // fillDefaults is run on an empty body, so the member is present afterwards only if the pipeline
  // supplies it by itself; inputSchema drops such members from "required".
  platform::json::Value body = platform::json::Value::object();
  fillDefaults(operation, body);
  return body.has(member);
}

// The command words with the first letter raised, so "record list" becomes "Record list".
std::string title(const Operation& operation) { return capitalized(operation.command); }

platform::json::Value annotations(const Operation& operation, const Era& era) {
  platform::json::Value hints = platform::json::Value::object();
  // Later revisions carry the title beside the name; only the first needs it here.
  if (!era.toolTitle) hints.set("title", platform::json::Value::string(title(operation)));
  hints.set("readOnlyHint", platform::json::Value::boolean(!operation.write));
  // Set on writes only, from needsConfirmation: a write that runs without confirm is hinted as not
  // destructive.
  if (operation.write) hints.set("destructiveHint", platform::json::Value::boolean(needsConfirmation(operation)));
  // A read always counts as idempotent; a write counts only when the catalog marks it so.
  hints.set("idempotentHint", platform::json::Value::boolean(!operation.write || operation.idempotent));
  hints.set("openWorldHint", platform::json::Value::boolean(false));
  return hints;
}

bool named(const Scope& scope, const Operation& operation) {
  // Without --tools there is no name set, so nothing is named.
  return scope.names && scope.names->count(toolName(operation)) > 0;
}

bool selected(const Scope& scope, const Operation& operation) {
  return selectedToolsets(scope).count(toolsetOf(operation)) > 0 || named(scope, operation);
}

}  // namespace

// Each space becomes "_" and every other character is kept, so "record list" becomes
// "record_list".
std::string toolName(const Operation& operation) {
  std::string name = operation.command;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name;
}

bool listedIn(const Scope& scope, const Operation& operation) {
  // All three must hold: enabled, not a write in a read-only scope, and in a selected toolset or
  // named.
  return operation.enabled && !(scope.readOnly && operation.write) && selected(scope, operation);
}

bool reachableIn(const Scope& scope, const Operation& operation) {
  if (scope.readOnly && operation.write) return false;
  // Enabled is not checked here, so a disabled operation can still be reached and refused with its
  // reason; an open scope reaches everything that read-only does not bar.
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
    // Built from every enabled operation, not only the listed ones, so a write named in a
    // read-only scope is a known name that stays unlisted rather than a failure.
    std::set<std::string> found;
    for (const Operation& operation : operations()) {
      if (operation.enabled) found.insert(toolName(operation));
    }
    for (const std::string& name : *scope.names) {
      // The names are walked in the set's sorted order, and the first unknown one fails the whole
      // list.
      if (found.count(name) == 0) return fail(Code::InvalidArgument, "未知工具 " + name);
    }
  }
  return tools;
}

std::vector<Tool> unlistedTools(const Scope& scope) {
  std::vector<Tool> tools;
  for (const Operation& operation : operations()) {
    // For example, in the default scope an operation outside the default toolsets is reachable but
    // unlisted, so discovery offers it.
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
  // Taken out so control arguments can be added, then set back in place below; a schema without
  // properties starts from an empty object.
  platform::json::Value properties =
      schema.has("properties") ? *schema.find("properties") : platform::json::Value::object();
  platform::json::Value required = platform::json::Value::array();
  if (const platform::json::Value* listed = schema.find("required"); listed != nullptr && listed->isArray()) {
    for (const platform::json::Value& name : listed->items()) {
      // A required entry that is not a string is kept as it is.
      if (!name.isString() || !defaulted(operation, name.text())) required.push(name);
    }
  }
  for (const ControlArgument& argument : controlArguments()) {
    if (argument.schema == nullptr || !argument.takenBy(operation)) continue;
    properties.set(argument.name, argument.schema(operation));
    if (argument.required) required.push(platform::json::Value::string(argument.name));
  }
  // Forced to "object" whatever the catalog says, since the arguments always arrive as one object.
  schema.set("type", platform::json::Value::string("object"));
  schema.set("properties", std::move(properties));
  schema.set("required", std::move(required));
  return schema;
}

std::string toolSummary(const Operation& operation) {
  const ToolText* text = toolText(operation.operationId);
  std::string_view whole = text != nullptr ? std::string_view(text->text) : std::string_view(operation.description);
  // Cuts after the first ". " and keeps the period: "Lists records. Pages by cursor." gives "Lists
  // records."; text without ". " is returned whole.
  std::size_t end = whole.find(". ");
  return std::string(end == std::string_view::npos ? whole : whole.substr(0, end + 1));
}

std::string toolDescription(const Operation& operation) {
  const ToolText* text = toolText(operation.operationId);
  std::string description = text != nullptr ? std::string(text->text) : operation.description;
  // The period keeps the appended advice a separate sentence.
  if (!description.ends_with('.')) description += '.';
  if (controlArgument(kDryRunArgument)->takenBy(operation)) {
    description += " Preview with dryRun: true, then send once with an idempotencyKey of your own; reuse it to retry.";
  } else if (operation.write) {
    description += " Send with an idempotencyKey of your own; reuse it to retry.";
  }
  if (needsConfirmation(operation)) description += " Runs only with confirm: true.";
  // For example, a write that takes dryRun and needs confirm ends with the preview advice, "Runs
  // only with confirm: true." and then "(operation <id>)".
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
