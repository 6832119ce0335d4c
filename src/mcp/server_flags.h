#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/flags.h"
#include "mcp/result_budget.h"
#include "mcp/tools.h"

// How many tool calls run at once without --max-concurrent-calls, and the
// most it accepts: agent hosts send a few calls together, and each running
// call holds its service answer in memory.
inline constexpr std::size_t kDefaultConcurrentCalls = 4;
inline constexpr std::size_t kMostConcurrentCalls = 16;

// The server's own command line: its scope and the command line flags every
// call takes from it (profile, service binding, team, time limit).
struct ServerFlags {
  Scope scope;
  Options callOptions;
  std::size_t maxConcurrentCalls = kDefaultConcurrentCalls;
  ResultBudget budget;
  bool help = false;
  bool version = false;
  // What the start reports on standard error before serving: what --read-only
  // took out of the selection.
  std::vector<std::string> notices;
};

// A flag of the server's own; "" as `value` for a bare one.
struct OwnFlag {
  std::string_view name;  // without "--"
  std::string_view value;
  std::string_view meaning;
};

inline constexpr OwnFlag kToolsetsFlag{"toolsets", "<set,...>",
                                      "offer the tools of these toolsets (record, ..., default, all)"};
inline constexpr OwnFlag kToolsFlag{"tools", "<name,...>", "offer these tools too; alone, only these run"};
inline constexpr OwnFlag kReadOnlyFlag{"read-only", "", "keep only the tools that do not write"};
inline constexpr OwnFlag kNoDiscoveryFlag{"no-discovery", "", "offer no discover_operations and call_operation"};
inline constexpr OwnFlag kMaxConcurrentCallsFlag{"max-concurrent-calls", "<n>",
                                                "run at most this many tool calls at once (1 to 16; 4)"};
inline constexpr OwnFlag kMaxResultBytesFlag{
    "max-result-bytes", "<bytes>",
    "keep each tool result within this many bytes (4096-16777216, default 32768)"};
inline constexpr OwnFlag kResultDirFlag{
    "result-dir", "<dir>",
    "also write each result over the budget whole to a new file here"};
inline constexpr OwnFlag kVersionFlag{"version", "", "print the version line on standard output and exit"};

// The server's own flags in the order its usage and man page show them;
// --version comes last, after the command line's --help.
std::span<const OwnFlag> ownFlags();

// The command line flags the server takes beside its own; any other is refused.
std::span<const Flag> serverCallFlags();

Result<ServerFlags> parseServerFlags(const std::vector<std::string>& args);

const std::string& serverUsage();

// What --version prints: "velmora-mcp 0.1.0" and a newline.
std::string serverVersionLine();
