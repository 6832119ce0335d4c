#pragma once

#include <optional>
#include <vector>

#include "mcp/argument_errors.h"
#include "mcp/session.h"
#include "mcp/tools.h"

// The discovery pair: two small tools through which an agent reaches the
// operations a server runs without listing them, so that a short tool list
// leaves nothing out of reach. One lists them (or shows one in full), the
// other runs one exactly as its own tool would run.

inline constexpr const char* kDiscoverTool = "discover_operations";
inline constexpr const char* kCallTool = "call_operation";

// The arguments of call_operation.
inline constexpr const char* kOperationArgument = "name";
inline constexpr const char* kArgumentsArgument = "arguments";

// The two tools as tools/list shows them; `unlisted` are the operations they
// reach, whose access the annotations of call_operation sum up.
platform::json::Value discoverDefinition(const Era& era);
platform::json::Value callDefinition(const std::vector<Tool>& unlisted, const Era& era);

// The input schemas, which the arguments are checked against.
const platform::json::Value& discoverSchema();
const platform::json::Value& callSchema();

// What discover_operations answers, or the refusal of its arguments.
struct Discovery {
  platform::json::Value structured;
  std::optional<ArgumentError> error;
};

// Lists `unlisted`, one line each, within the toolset the arguments name; or,
// for a name, that operation's tool definition in `era`.
Discovery discoverOperations(const std::vector<Tool>& unlisted, const platform::json::Value& arguments, const Era& era);
