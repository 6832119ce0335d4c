#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/flags.h"
#include "mcp/tools.h"

// The server's own command line: its scope and the command line flags every
// call takes from it (profile, service binding, team, time limit).
struct ServerFlags {
  Scope scope;
  Options callOptions;
  bool help = false;
};

// A flag of the server's own, which sets its scope; "" as `value` for a bare one.
struct ScopeFlag {
  std::string_view name;  // without "--"
  std::string_view value;
  std::string_view meaning;
};

inline constexpr ScopeFlag kReadOnlyFlag{"read-only", "", "offer only the tools that do not write"};
inline constexpr ScopeFlag kToolsFlag{"tools", "<name,...>",
                                      "offer only the named tools (record_list, table_create, ...)"};

// The command line flags the server takes beside its own; any other is refused.
std::span<const Flag> serverCallFlags();

Result<ServerFlags> parseServerFlags(const std::vector<std::string>& args);

const std::string& serverUsage();
