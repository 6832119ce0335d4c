#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system/catalog.h"
#include "mcp/session.h"

// The tools of the server: one per enabled catalog operation, generated from
// the catalog so that the server and the command line never drift apart.

struct Tool {
  std::string name;  // the command words joined by "_": record_list
  const Operation* operation;
};

// Which tools a server offers: only those that do not write, and/or only the
// named ones.
struct Scope {
  bool readOnly = false;
  std::optional<std::set<std::string>> names;
};

std::string toolName(const Operation& operation);

// True when `scope` lets the server offer the operation.
bool inScope(const Scope& scope, const Operation& operation);

// The enabled operations as tools within `scope`, in catalog order. A name in
// the scope that is no tool is returned in `unknown`.
std::vector<Tool> scopedTools(const Scope& scope, std::string& unknown);

// The arguments a tool takes beside the operation's own body members.
inline constexpr const char* kIdArgument = "id";
inline constexpr const char* kTableArgument = "tableId";
inline constexpr const char* kKeyArgument = "idempotencyKey";
inline constexpr const char* kDryRunArgument = "dryRun";
inline constexpr const char* kAllArgument = "all";
inline constexpr const char* kConfirmArgument = "confirm";

// The operation's input schema with the path parameters and the tool's own
// arguments added.
json::Value inputSchema(const Operation& operation);

// The tool as `tools/list` shows it in `era`.
json::Value toolDefinition(const Tool& tool, const Era& era);
