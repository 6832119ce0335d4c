#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/result_budget.h"
#include "mcp/tools.h"
#include "platform/static_text.h"
#include "system/flags.h"

// How many tool calls run at once without --max-concurrent-calls, and the
// most it accepts: agent hosts send a few calls together, and each running
// call holds its service answer in memory.
inline constexpr std::size_t kDefaultConcurrentCalls = 4;
inline constexpr std::size_t kMostConcurrentCalls = 16;

// The server's own command line: its scope and the command line flags every
// call takes from it (profile, service, team, time limit).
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

// The server's own flags, in the order its usage and man page show them;
// --version comes last, after the command line's --help.
enum class ServerFlag : std::uint8_t {
  Toolsets, Tools, ReadOnly, NoDiscovery, MaxResultBytes, ResultDir, MaxConcurrentCalls, Version,
};

inline constexpr auto kMaxResultBytesMeaning = platform::StaticText<80>()
                                                   .add("keep each tool result within this many bytes (")
                                                   .add(kMinResultBytes)
                                                   .add("-")
                                                   .add(kMaxResultBytes)
                                                   .add(", default ")
                                                   .add(kDefaultMaxResultBytes)
                                                   .add(")");
inline constexpr auto kMaxConcurrentCallsMeaning = platform::StaticText<64>()
                                                       .add("run at most this many tool calls at once (1 to ")
                                                       .add(kMostConcurrentCalls)
                                                       .add("; ")
                                                       .add(kDefaultConcurrentCalls)
                                                       .add(")");

// In the order of `ServerFlag`; the rows have the form of the command line's
// flag table and follow its rules.
inline constexpr FlagRow<ServerFlag> kServerFlags[] = {
    {.flag = ServerFlag::Toolsets, .name = "toolsets", .value = "<set,...>",
     .meaning = "offer the tools of these toolsets (record, ..., default, all)"},
    {.flag = ServerFlag::Tools, .name = "tools", .value = "<name,...>",
     .meaning = "offer these tools too; alone, only these run"},
    {.flag = ServerFlag::ReadOnly, .name = "read-only", .boolean = true,
     .meaning = "keep only the tools that do not write"},
    {.flag = ServerFlag::NoDiscovery, .name = "no-discovery", .boolean = true,
     .meaning = "offer no discover_operations and call_operation"},
    {.flag = ServerFlag::MaxResultBytes, .name = "max-result-bytes", .value = "<bytes>",
     .meaning = kMaxResultBytesMeaning.view()},
    {.flag = ServerFlag::ResultDir, .name = "result-dir", .value = "<dir>",
     .meaning = "also write each result over the budget whole to a new file here"},
    {.flag = ServerFlag::MaxConcurrentCalls, .name = "max-concurrent-calls", .value = "<n>",
     .meaning = kMaxConcurrentCallsMeaning.view()},
    {.flag = ServerFlag::Version, .name = "version", .boolean = true,
     .meaning = "print the version line on standard output and exit"},
};
static_assert(rowsInOrder(kServerFlags), "kServerFlags must follow the order of ServerFlag");

constexpr const FlagRow<ServerFlag>& serverFlagRow(ServerFlag flag) {
  return kServerFlags[static_cast<std::size_t>(flag)];
}

// The command line flags the server takes beside its own; any other is refused.
std::span<const Flag> serverCallFlags();

Result<ServerFlags> parseServerFlags(const std::vector<std::string>& args);

const std::string& serverUsage();

// What --version prints: "velmora-mcp 0.1.0" and a newline.
std::string serverVersionLine();
