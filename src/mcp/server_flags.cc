/*
 * Turns the server's command line into ServerFlags: takeFlags pulls the server's own flags from
 * anywhere on the line, the rest goes through the general command-line parser, and only the flags
 * in kCallFlags may remain there. The own values are then checked one after another (result budget
 * and directory, read-only, discovery, toolsets, tool names, concurrent calls), and the finished
 * scope is resolved to tools so that a selection --read-only leaves empty is refused before the
 * server starts. Every refusal carries Code::InvalidArgument. The usage text and version line are
 * built here too.
 */
#include "mcp/server_flags.h"

#include <algorithm>
#include <array>
#include <optional>

#include "mcp/discovery.h"
#include "mcp/result_file.h"
#include "platform/integer.h"
#include "platform/text.h"
#include "system/settings.h"

namespace {

// The command line flags a server takes; every other one is refused.
constexpr Flag kCallFlags[] = {Flag::Profile, Flag::BaseUrl, Flag::Tenant, Flag::Team, Flag::Timeout, Flag::Help};

// Every refusal of this parser carries Code::InvalidArgument.
Failure badArgument(std::string message) { return fail(Code::InvalidArgument, std::move(message)); }

std::string dashed(ServerFlag flag) { return "--" + std::string(serverFlagRow(flag).name); }

// The server's own flags as given, one slot for each row of `kServerFlags`.
using OwnValues = std::array<std::optional<std::string>, std::size(kServerFlags)>;

// Indexing by the enum's value requires the ServerFlag values to follow the order of the rows in
// kServerFlags.
const std::optional<std::string>& ownValue(const OwnValues& own, ServerFlag flag) {
  return own[static_cast<std::size_t>(flag)];
}

// The names of a comma-separated list; an empty list or an empty name is refused.
Result<std::set<std::string>> nameList(const std::string& list, ServerFlag flag) {
  // A set, so a name given twice counts once; a doubled or trailing comma yields an empty name and
  // is refused.
  std::set<std::string> names;
  for (std::string_view name : platform::split(list, ',')) {
    if (name.empty()) return badArgument("参数值为空 " + dashed(flag));
    names.emplace(name);
  }
  return names;
}

// The keywords expand to their toolsets; the first unknown name met, in the set's sorted order,
// refuses the list.
Result<std::set<std::string>> toolsetList(const std::string& list) {
  Result<std::set<std::string>> named = nameList(list, ServerFlag::Toolsets);
  if (!named.ok()) return named.failure();
  const std::vector<std::string>& known = toolsetNames();
  std::set<std::string> sets;
  for (const std::string& name : named.value()) {
    if (name == kDefaultKeyword) {
      sets.insert(defaultToolsets().begin(), defaultToolsets().end());
    } else if (name == kAllKeyword) {
      sets.insert(known.begin(), known.end());
    } else if (std::find(known.begin(), known.end(), name) != known.end()) {
      sets.insert(name);
    } else {
      return badArgument("未知工具集 " + name);
    }
  }
  return sets;
}

Result<std::size_t> concurrentCalls(const std::string& text) {
  std::optional<std::int64_t> count = platform::parseInteger(text);
  // "0", "-3" or text that is no integer are refused; the cast to unsigned comes after the check
  // for at least 1, so it never meets a negative count.
  if (!count || *count < 1 || static_cast<std::uint64_t>(*count) > kMostConcurrentCalls) {
    return badArgument(dashed(ServerFlag::MaxConcurrentCalls) + "必须为1～" + std::to_string(kMostConcurrentCalls) +
                       "的整数");
  }
  return static_cast<std::size_t>(*count);
}

// A flag left out keeps the ResultBudget default for its member.
Result<ResultBudget> resultBudget(const OwnValues& own) {
  ResultBudget budget;
  if (const std::optional<std::string>& given = ownValue(own, ServerFlag::MaxResultBytes)) {
    std::optional<std::int64_t> bytes = platform::parseInteger(*given);
    if (!bytes || *bytes < static_cast<std::int64_t>(kMinResultBytes) ||
        *bytes > static_cast<std::int64_t>(kMaxResultBytes)) {
      return badArgument(dashed(ServerFlag::MaxResultBytes) + "必须为" + std::to_string(kMinResultBytes) + "～" +
                         std::to_string(kMaxResultBytes) + "的整数");
    }
    budget.maxBytes = static_cast<std::size_t>(*bytes);
  }
  if (const std::optional<std::string>& given = ownValue(own, ServerFlag::ResultDir)) {
    // The directory is made ready while parsing, so it may already be created when a later flag is
    // refused.
    Result<platform::OpenDirectory> dir = readyResultDir(*given);
    if (!dir.ok()) return dir.failure();
    budget.dir = std::move(dir.value());
  }
  return budget;
}

std::string nameText(const std::vector<std::string>& names) { return platform::join(names, ", "); }

// Text broken at spaces into lines of at most 80 columns, for the usage.
std::string wrappedLine(const std::string& text) {
  std::string out;
  std::string line;
  for (std::string_view word : platform::split(text, ' ')) {
    // A word that would push the line past 80 columns starts a new line; a single word longer than
    // 80 still stands whole on a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > 80) {
      out += line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  return out + line + "\n";
}

// What --read-only takes out of the selection: a named tool that writes is an
// error, the rest is reported; a server left with nothing to offer is refused.
Result<std::vector<std::string>> readOnlyNotices(const Scope& scope, const std::vector<Tool>& listed) {
  std::vector<std::string> notices;
  if (!scope.readOnly) return notices;
  // The selection is worked out again without --read-only, to learn which writing tools it takes
  // away.
  Scope wide = scope;
  wide.readOnly = false;
  Result<std::vector<Tool>> selected = scopedTools(wide);
  if (!selected.ok()) return selected.failure();
  std::vector<std::string> removed;
  for (const Tool& tool : selected.value()) {
    if (!tool.operation->write) continue;
    // A writing tool named in --tools is an error rather than a notice.
    if (scope.names && scope.names->count(tool.name) > 0) {
      return badArgument(dashed(ServerFlag::ReadOnly) + " 不提供写入工具 " + tool.name);
    }
    removed.push_back(tool.name);
  }
  // The discovery pair still offers something when unlisted tools remain.
  bool pair = !unlistedTools(scope).empty();
  if (listed.empty() && !pair) return badArgument(dashed(ServerFlag::ReadOnly) + " 之后没有可提供的工具");
  if (removed.empty()) return notices;
  // With 3 of 10 selected tools writing, the notice reads "leaves out 3 of the 10 tools selected".
  std::string notice = "velmora-mcp: " + dashed(ServerFlag::ReadOnly) + " leaves out " +
                       std::to_string(removed.size()) + " of the " + std::to_string(selected.value().size()) +
                       " tools selected, those that write: " + nameText(removed);
  if (listed.empty()) {
    notice += "; no tool of the selection is left, only " + std::string(kDiscoverTool) + " and " + kCallTool;
  }
  notices.push_back(std::move(notice));
  return notices;
}

}  // namespace

std::span<const Flag> serverCallFlags() { return kCallFlags; }

Result<ServerFlags> parseServerFlags(const std::vector<std::string>& args) {
  // The server's own flags are taken first, from anywhere on the line; what
  // is left is a command line for the command line's parser.
  auto taken = takeFlags(args, kServerFlags, OtherArguments::PassOn);
  if (!taken.ok()) return taken.failure();
  const OwnValues& own = taken.value().values;
  ServerFlags found;
  Result<CommandLine> line = parse(taken.value().left);
  if (!line.ok()) return line.failure();
  // Any word left over is a command, and the server takes none.
  if (!line.value().words.empty()) return badArgument("命令不存在；请使用 --help");
  found.callOptions = std::move(line.value().options);
  // A command line flag the server does not take is parsed like any other
  // and refused only here, without suggestions.
  for (const FlagSpec& spec : kFlags) {
    bool served = std::find(std::begin(kCallFlags), std::end(kCallFlags), spec.flag) != std::end(kCallFlags);
    if (!served && found.callOptions.present(spec.flag)) {
      return badArgument("未知参数 --" + std::string(spec.name) + "；请使用 --help");
    }
  }
  found.help = found.callOptions.present(Flag::Help);
  found.version = ownValue(own, ServerFlag::Version).has_value();
  // An invalid --timeout is refused here, before the server starts.
  if (!found.callOptions.timeout().ok()) return found.callOptions.timeout().failure();
  Result<ResultBudget> budget = resultBudget(own);
  if (!budget.ok()) return budget.failure();
  found.budget = std::move(budget.value());
  found.scope.readOnly = ownValue(own, ServerFlag::ReadOnly).has_value();
  found.scope.discovery = !ownValue(own, ServerFlag::NoDiscovery).has_value();
  if (const std::optional<std::string>& given = ownValue(own, ServerFlag::Toolsets)) {
    Result<std::set<std::string>> sets = toolsetList(*given);
    if (!sets.ok()) return sets.failure();
    found.scope.toolsets = std::move(sets.value());
  }
  if (const std::optional<std::string>& given = ownValue(own, ServerFlag::Tools)) {
    Result<std::set<std::string>> names = nameList(*given, ServerFlag::Tools);
    if (!names.ok()) return names.failure();
    found.scope.names = std::move(names.value());
  }
  if (const std::optional<std::string>& given = ownValue(own, ServerFlag::MaxConcurrentCalls)) {
    Result<std::size_t> count = concurrentCalls(*given);
    if (!count.ok()) return count.failure();
    found.maxConcurrentCalls = count.value();
  }
  // Resolved only after every scope member is set, since readOnlyNotices compares this list with
  // the scope.
  Result<std::vector<Tool>> listed = scopedTools(found.scope);
  if (!listed.ok()) return listed.failure();
  Result<std::vector<std::string>> notices = readOnlyNotices(found.scope, listed.value());
  if (!notices.ok()) return notices.failure();
  found.notices = std::move(notices.value());
  return found;
}

const std::string& serverUsage() {
  // Built once, on the first call, and kept for the life of the program.
  static const std::string text = [] {
    std::string usage =
        "Usage: velmora-mcp [--toolsets SET,...] [--tools NAME,...] [--read-only] [--no-discovery]\n"
        "                   [--max-result-bytes " + std::to_string(kDefaultMaxResultBytes) +
        "] [--result-dir DIR] [--max-concurrent-calls N]\n"
        "                   [--profile NAME] [--base-url URL] [--tenant CODE] [--team ID] [--timeout " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kDefaultTimeout).count()) + "s]\n"
        "                   [--help] [--version]\n"
        "\n"
        "Serves the velmora operations as Model Context Protocol tools over standard input and output.\n";
    auto tagOf = [](const FlagRow<ServerFlag>& flag) {
      std::string tag = std::string("--").append(flag.name);
      if (!flag.boolean) tag.append(" ").append(flag.value);
      return tag;
    };
    std::size_t width = 0;
    // The column is the longest tag plus two spaces, so every meaning starts at the same column:
    // tags of 10 and 16 characters give a width of 18.
    for (const FlagRow<ServerFlag>& flag : kServerFlags) width = std::max(width, tagOf(flag).size() + 2);
    for (const FlagRow<ServerFlag>& flag : kServerFlags) {
      std::string tag = tagOf(flag);
      usage += "  " + tag + std::string(width - tag.size(), ' ') + std::string(flag.meaning) + "\n";
    }
    usage += wrappedLine("Toolsets: " + nameText(toolsetNames()) + ".");
    usage += wrappedLine("Without --toolsets and --tools: " + nameText(defaultToolsets()) + ", and the rest through " +
                         kDiscoverTool + " and " + kCallTool + ".");
    usage += "Credentials come from the environment or the system credential store, as for velmora.\n";
    return usage;
  }();
  return text;
}

std::string serverVersionLine() { return "velmora-mcp " + std::string(kVersion) + "\n"; }
