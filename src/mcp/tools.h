#pragma once

#include <string>
#include <vector>

#include "system/catalog.h"
#include "system/failure.h"
#include "mcp/session.h"
#include "mcp/toolsets.h"

// The tools of the server: one per enabled catalog operation, generated from
// the catalog so that the server and the command line never drift apart.

struct Tool {
  std::string name;  // the command words joined by "_": record_list
  const Operation* operation;
};

std::string toolName(const Operation& operation);

// True when `scope` lists the operation in tools/list.
bool listedIn(const Scope& scope, const Operation& operation);

// True when `scope` lets the server run the operation at all: listed, or
// reached by its name or through the discovery pair. A disabled operation
// that is reachable is refused with the command line's reason.
bool reachableIn(const Scope& scope, const Operation& operation);

// The tools `scope` lists, in catalog order; a tool name in the scope that is
// no tool fails.
Result<std::vector<Tool>> scopedTools(const Scope& scope);

// The enabled operations `scope` runs without listing them, in catalog order:
// what the discovery pair offers.
std::vector<Tool> unlistedTools(const Scope& scope);

// The arguments a tool takes beside the operation's own body members.
inline constexpr const char* kIdArgument = "id";
inline constexpr const char* kTableArgument = "tableId";
inline constexpr const char* kKeyArgument = "idempotencyKey";
inline constexpr const char* kDryRunArgument = "dryRun";
inline constexpr const char* kAllArgument = "all";
inline constexpr const char* kConfirmArgument = "confirm";

// What a path argument holds, as its schema's pattern says and hints repeat.
inline constexpr const char* kPathIdPattern = "^[A-Za-z0-9_-]{1,128}$";
inline constexpr const char* kPathIdForm = "1-128 of A-Za-z0-9_-";

// What the path argument `argument` (kTableArgument or kIdArgument) of the
// operation names and where it comes from: "record id from record_list".
std::string pathIdText(const Operation& operation, std::string_view argument);

// The operation's input schema with the path parameters and the tool's own
// arguments added; without "$schema" unless `namesDialect`.
platform::json::Value inputSchema(const Operation& operation, bool namesDialect = true);

// What the tool does, needs, returns and bounds, with the write advice in
// tool arguments and the operation id.
std::string toolDescription(const Operation& operation);

// The first sentence of the description: the one line discovery shows.
std::string toolSummary(const Operation& operation);

// "reads", "writes" or "destructive" (writes, and runs only with confirm).
std::string toolAccess(const Operation& operation);

// The tool as `tools/list` shows it in `era`.
platform::json::Value toolDefinition(const Tool& tool, const Era& era);
