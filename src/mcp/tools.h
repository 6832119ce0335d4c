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

// The operation's input schema with the control arguments the tool takes
// added; without "$schema" unless `namesDialect`.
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
