/*
 * Builds the two meta tools that reach operations not listed as tools of their own: the discover
 * tool lists them or describes one, and the call tool runs one by name. Both schemas are closed
 * objects, built once and kept in function statics, and discoverOperations checks its arguments
 * against discoverSchema before reading them. callDefinition derives its annotation hints from the
 * whole unlisted set, so the call tool promises no more than its least safe operation allows. Each
 * answer comes back as a Discovery pair with one side empty.
 */
#include "mcp/discovery.h"

#include <algorithm>

#include "mcp/argument_types.h"
#include "platform/text.h"
#include "system/pipeline.h"

namespace {

constexpr const char* kDiscoverText =
    "Lists the operations this server runs beyond the tools listed here, one line each: name, toolset, access "
    "(reads, writes or destructive) and summary; toolset narrows the list. With name, returns that operation's "
    "full description and inputSchema. Run one with call_operation.";

constexpr const char* kCallText =
    "Runs an operation that discover_operations lists: name as listed there, arguments as its inputSchema says "
    "(ids as strings). It runs exactly as a listed tool would: the same checks, dryRun, idempotencyKey and "
    "confirm, and the same result.";

platform::json::Value described(const char* type, const char* description) {
  platform::json::Value schema = platform::json::Value::object();
  schema.set("type", platform::json::Value::string(type));
  schema.set("description", platform::json::Value::string(description));
  return schema;
}

platform::json::Value closedObject(platform::json::Value properties, platform::json::Value required) {
  platform::json::Value schema = platform::json::Value::object();
  schema.set("type", platform::json::Value::string("object"));
  schema.set("properties", std::move(properties));
  schema.set("required", std::move(required));
  schema.set("additionalProperties", platform::json::Value::boolean(false));
  return schema;
}

// In eras without a tool title, the title goes into the annotations instead, so the hints object
// gains a title member there.
platform::json::Value definition(const char* name, const char* title, const char* description,
                                 const platform::json::Value& schema, platform::json::Value hints, const Era& era) {
  platform::json::Value tool = platform::json::Value::object();
  tool.set("name", platform::json::Value::string(name));
  if (era.toolTitle) {
    tool.set("title", platform::json::Value::string(title));
  } else {
    hints.set("title", platform::json::Value::string(title));
  }
  tool.set("description", platform::json::Value::string(description));
  tool.set("inputSchema", schema);
  tool.set("annotations", std::move(hints));
  return tool;
}

// destructiveHint is set only for tools that may write, and openWorldHint is always false.
platform::json::Value hints(bool readOnly, bool destructive, bool idempotent) {
  platform::json::Value all = platform::json::Value::object();
  all.set("readOnlyHint", platform::json::Value::boolean(readOnly));
  if (!readOnly) all.set("destructiveHint", platform::json::Value::boolean(destructive));
  all.set("idempotentHint", platform::json::Value::boolean(idempotent));
  all.set("openWorldHint", platform::json::Value::boolean(false));
  return all;
}

}  // namespace

const platform::json::Value& discoverSchema() {
  // Built once on first use; the lambda runs under the static's thread-safe initialisation.
  static const platform::json::Value schema = [] {
    platform::json::Value properties = platform::json::Value::object();
    properties.set("toolset", described("string", "Only this toolset: record, table, design, ..."));
    properties.set(kOperationArgument, described("string", "One operation: its description and inputSchema"));
    // No argument is required, so empty arguments list every unlisted operation.
    return closedObject(std::move(properties), platform::json::Value::array());
  }();
  return schema;
}

const platform::json::Value& callSchema() {
  static const platform::json::Value schema = [] {
    platform::json::Value properties = platform::json::Value::object();
    properties.set(kOperationArgument, described("string", "Operation name, as discover_operations lists it"));
    properties.set(kArgumentsArgument, described("object", "Its arguments, as its inputSchema says"));
    // Only the operation name is required; the arguments member may be left out.
    return closedObject(std::move(properties),
                        platform::json::Value::array({platform::json::Value::string(kOperationArgument)}));
  }();
  return schema;
}

platform::json::Value discoverDefinition(const Era& era) {
  return definition(kDiscoverTool, "Discover operations", kDiscoverText, discoverSchema(), hints(true, false, true),
                    era);
}

platform::json::Value callDefinition(const std::vector<Tool>& unlisted, const Era& era) {
  // any is true when some unlisted tool matches. With no unlisted tools, writes and destructive
  // are false and repeatable is true, so the hints say read-only.
  auto any = [&](auto pick) { return std::any_of(unlisted.begin(), unlisted.end(), pick); };
  bool writes = any([](const Tool& tool) { return tool.operation->write; });
  bool destructive = any([](const Tool& tool) { return needsConfirmation(*tool.operation); });
  // repeatable is false if any write is not idempotent; reads never count against it.
  bool repeatable = !any([](const Tool& tool) { return tool.operation->write && !tool.operation->idempotent; });
  return definition(kCallTool, "Call operation", kCallText, callSchema(), hints(!writes, destructive, repeatable),
                    era);
}

Discovery discoverOperations(const std::vector<Tool>& unlisted, const platform::json::Value& arguments,
                             const Era& era) {
  // Null stands for no arguments and passes this check; any other value that is not an object is
  // refused before the type check.
  if (!arguments.isNull() && !arguments.isObject()) {
    return {{}, argumentError("", "arguments must be an object",
                              "Pass the arguments as one JSON object: toolset, name or neither.")};
  }
  // Types are checked against discoverSchema first; only after that are unknown members looked
  // for, and each one is refused under its own name.
  if (std::optional<ArgumentError> error = checkArgumentTypes(discoverSchema(), arguments)) return {{}, error};
  for (const platform::json::Member& member : arguments.members()) {
    if (!discoverSchema().find("properties")->has(member.first)) {
      std::string unknown(member.first);
      return {{}, argumentError(unknown, std::string(kDiscoverTool) + " takes no argument " + unknown,
                                "Leave " + unknown + " out: " + kDiscoverTool + " takes toolset and name only.")};
    }
  }
  // When name is given, toolset is never looked at, and only the matching unlisted tool's full
  // definition comes back. A name not among the unlisted tools is refused.
  if (const platform::json::Value* name = arguments.find(kOperationArgument)) {
    for (const Tool& tool : unlisted) {
      if (tool.name == name->text()) {
        platform::json::Value found = platform::json::Value::record();
        found.set("tool", toolDefinition(tool, era));
        return {std::move(found), std::nullopt};
      }
    }
    return {{}, argumentError(kOperationArgument,
                              "no operation " + std::string(name->text()) + " beyond the listed tools; " +
                                  kDiscoverTool + " without name lists them",
                              "Call a listed tool by its own name; for the others, pass a name that " +
                                  std::string(kDiscoverTool) + " without name lists.")};
  }
  const platform::json::Value* toolset = arguments.find("toolset");
  if (toolset != nullptr) {
    // An unknown toolset is refused with the full list of toolset names, rather than returning an
    // empty listing.
    const std::vector<std::string>& names = toolsetNames();
    if (std::find(names.begin(), names.end(), toolset->text()) == names.end()) {
      return {{}, argumentError("toolset", "unknown toolset " + std::string(toolset->text()),
                                "Pass one of the toolsets " + platform::join(names, ", ") + ", or leave toolset out.")};
    }
  }
  platform::json::Value operations = platform::json::Value::array();
  for (const Tool& tool : unlisted) {
    std::string set = toolsetOf(*tool.operation);
    // With no toolset given, every unlisted tool is kept, in the order unlisted holds them.
    if (toolset != nullptr && toolset->text() != set) continue;
    platform::json::Value line = platform::json::Value::record();
    line.set("name", platform::json::Value::string(tool.name));
    line.set("toolset", platform::json::Value::string(set));
    line.set("access", platform::json::Value::string(toolAccess(*tool.operation)));
    line.set("summary", platform::json::Value::string(toolSummary(*tool.operation)));
    operations.push(std::move(line));
  }
  platform::json::Value listing = platform::json::Value::record();
  listing.set("operations", std::move(operations));
  return {std::move(listing), std::nullopt};
}
