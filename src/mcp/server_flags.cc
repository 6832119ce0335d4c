#include "mcp/server_flags.h"

#include <algorithm>
#include <optional>

#include "mcp/discovery.h"
#include "mcp/result_file.h"
#include "platform/integer.h"
#include "platform/text.h"
#include "system/settings.h"

namespace {

// The command line flags a server takes; every other one is refused.
constexpr Flag kServerFlags[] = {Flag::Profile, Flag::BaseUrl, Flag::Tenant, Flag::Team, Flag::Timeout, Flag::Help};

constexpr OwnFlag kOwnFlags[] = {kToolsetsFlag,           kToolsFlag,          kReadOnlyFlag,
                                 kNoDiscoveryFlag,        kMaxResultBytesFlag, kResultDirFlag,
                                 kMaxConcurrentCallsFlag, kVersionFlag};

Failure badArgument(std::string message) { return fail(Code::InvalidArgument, std::move(message)); }

std::string dashed(const OwnFlag& flag) { return "--" + std::string(flag.name); }

// The server's own flags as given, and the rest for the command line's parser.
struct OwnValues {
  std::optional<std::string> toolsets;
  std::optional<std::string> tools;
  std::optional<std::string> maxConcurrentCalls;
  std::optional<std::string> maxResultBytes;
  std::optional<std::string> resultDir;
  bool readOnly = false;
  bool noDiscovery = false;
  bool version = false;
  std::vector<std::string> rest;
};

std::optional<std::string>& valueSlot(OwnValues& own, const OwnFlag& flag) {
  if (flag.name == kToolsetsFlag.name) return own.toolsets;
  if (flag.name == kToolsFlag.name) return own.tools;
  if (flag.name == kMaxResultBytesFlag.name) return own.maxResultBytes;
  if (flag.name == kMaxConcurrentCallsFlag.name) return own.maxConcurrentCalls;
  return own.resultDir;
}

Result<OwnValues> takeOwnFlags(const std::vector<std::string>& args) {
  OwnValues own;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const OwnFlag* flag = nullptr;
    for (const OwnFlag& candidate : kOwnFlags) {
      std::string name = dashed(candidate);
      if (arg == name || (!candidate.value.empty() && arg.starts_with(name + "="))) flag = &candidate;
    }
    if (flag == nullptr) {
      own.rest.push_back(arg);
      continue;
    }
    std::string name = dashed(*flag);
    if (flag->value.empty()) {
      bool& seen = flag->name == kReadOnlyFlag.name       ? own.readOnly
                   : flag->name == kNoDiscoveryFlag.name ? own.noDiscovery
                                                         : own.version;
      if (seen) return badArgument("参数重复 " + name);
      seen = true;
      continue;
    }
    std::optional<std::string>& slot = valueSlot(own, *flag);
    if (slot) return badArgument("参数重复 " + name);
    if (arg.size() > name.size()) {
      slot = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      slot = args[++i];
    } else {
      return badArgument("参数缺少值 " + name);
    }
  }
  return own;
}

// The names of a comma-separated list; an empty list or an empty name is refused.
Result<std::set<std::string>> nameList(const std::string& list, const OwnFlag& flag) {
  std::set<std::string> names;
  for (std::string_view name : split(list, ',')) {
    if (name.empty()) return badArgument("参数值为空 " + dashed(flag));
    names.emplace(name);
  }
  return names;
}

Result<std::set<std::string>> toolsetList(const std::string& list) {
  Result<std::set<std::string>> named = nameList(list, kToolsetsFlag);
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
  std::optional<std::int64_t> count = parseInteger(text);
  if (!count || *count < 1 || static_cast<std::uint64_t>(*count) > kMostConcurrentCalls) {
    return badArgument(dashed(kMaxConcurrentCallsFlag) + "必须为1～" + std::to_string(kMostConcurrentCalls) + "的整数");
  }
  return static_cast<std::size_t>(*count);
}

Result<ResultBudget> resultBudget(const OwnValues& own) {
  ResultBudget budget;
  if (own.maxResultBytes) {
    std::optional<std::int64_t> bytes = parseInteger(*own.maxResultBytes);
    if (!bytes || *bytes < static_cast<std::int64_t>(kMinResultBytes) ||
        *bytes > static_cast<std::int64_t>(kMaxResultBytes)) {
      return badArgument(dashed(kMaxResultBytesFlag) + "必须为" + std::to_string(kMinResultBytes) + "～" +
                         std::to_string(kMaxResultBytes) + "的整数");
    }
    budget.maxBytes = static_cast<std::size_t>(*bytes);
  }
  if (own.resultDir) {
    Result<std::string> dir = readyResultDir(*own.resultDir);
    if (!dir.ok()) return dir.failure();
    budget.dir = std::move(dir.value());
  }
  return budget;
}

std::string nameText(const std::vector<std::string>& names) { return join(names, ", "); }

// Text broken at spaces into lines of at most 80 columns, for the usage.
std::string wrappedLine(const std::string& text) {
  std::string out;
  std::string line;
  for (std::string_view word : split(text, ' ')) {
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
  Scope wide = scope;
  wide.readOnly = false;
  Result<std::vector<Tool>> selected = scopedTools(wide);
  if (!selected.ok()) return selected.failure();
  std::vector<std::string> removed;
  for (const Tool& tool : selected.value()) {
    if (!tool.operation->write) continue;
    if (scope.names && scope.names->count(tool.name) > 0) {
      return badArgument(dashed(kReadOnlyFlag) + " 不提供写入工具 " + tool.name);
    }
    removed.push_back(tool.name);
  }
  bool pair = !unlistedTools(scope).empty();
  if (listed.empty() && !pair) return badArgument(dashed(kReadOnlyFlag) + " 之后没有可提供的工具");
  if (removed.empty()) return notices;
  std::string notice = "velmora-mcp: " + dashed(kReadOnlyFlag) + " leaves out " + std::to_string(removed.size()) +
                       " of the " + std::to_string(selected.value().size()) + " tools selected, those that write: " +
                       nameText(removed);
  if (listed.empty()) {
    notice += "; no tool of the selection is left, only " + std::string(kDiscoverTool) + " and " + kCallTool;
  }
  notices.push_back(std::move(notice));
  return notices;
}

}  // namespace

std::span<const OwnFlag> ownFlags() { return kOwnFlags; }

std::span<const Flag> serverCallFlags() { return kServerFlags; }

Result<ServerFlags> parseServerFlags(const std::vector<std::string>& args) {
  Result<OwnValues> own = takeOwnFlags(args);
  if (!own.ok()) return own.failure();
  ServerFlags found;
  Result<CommandLine> line = parse(own.value().rest);
  if (!line.ok()) return line.failure();
  if (!line.value().words.empty()) return badArgument("命令不存在；请使用 --help");
  found.callOptions = std::move(line.value().options);
  for (const FlagSpec& spec : kFlags) {
    bool served = std::find(std::begin(kServerFlags), std::end(kServerFlags), spec.flag) != std::end(kServerFlags);
    if (!served && found.callOptions.present(spec.flag)) {
      return badArgument("未知参数 --" + std::string(spec.name) + "；请使用 --help");
    }
  }
  found.help = found.callOptions.present(Flag::Help);
  found.version = own.value().version;
  if (!found.callOptions.timeout().ok()) return found.callOptions.timeout().failure();
  Result<ResultBudget> budget = resultBudget(own.value());
  if (!budget.ok()) return budget.failure();
  found.budget = std::move(budget.value());
  found.scope.readOnly = own.value().readOnly;
  found.scope.discovery = !own.value().noDiscovery;
  if (own.value().toolsets) {
    Result<std::set<std::string>> sets = toolsetList(*own.value().toolsets);
    if (!sets.ok()) return sets.failure();
    found.scope.toolsets = std::move(sets.value());
  }
  if (own.value().tools) {
    Result<std::set<std::string>> names = nameList(*own.value().tools, kToolsFlag);
    if (!names.ok()) return names.failure();
    found.scope.names = std::move(names.value());
  }
  if (own.value().maxConcurrentCalls) {
    Result<std::size_t> count = concurrentCalls(*own.value().maxConcurrentCalls);
    if (!count.ok()) return count.failure();
    found.maxConcurrentCalls = count.value();
  }
  Result<std::vector<Tool>> listed = scopedTools(found.scope);
  if (!listed.ok()) return listed.failure();
  Result<std::vector<std::string>> notices = readOnlyNotices(found.scope, listed.value());
  if (!notices.ok()) return notices.failure();
  found.notices = std::move(notices.value());
  return found;
}

const std::string& serverUsage() {
  static const std::string text = [] {
    std::string usage =
        "Usage: velmora-mcp [--toolsets SET,...] [--tools NAME,...] [--read-only] [--no-discovery]\n"
        "                   [--max-result-bytes 32768] [--result-dir DIR] [--max-concurrent-calls N]\n"
        "                   [--profile NAME] [--base-url URL] [--tenant CODE] [--team ID] [--timeout 30s]\n"
        "                   [--help] [--version]\n"
        "\n"
        "Serves the velmora operations as Model Context Protocol tools over standard input and output.\n";
    auto tagOf = [](const OwnFlag& flag) {
      std::string tag = std::string("--").append(flag.name);
      if (!flag.value.empty()) tag.append(" ").append(flag.value);
      return tag;
    };
    std::size_t width = 0;
    for (const OwnFlag& flag : kOwnFlags) width = std::max(width, tagOf(flag).size() + 2);
    for (const OwnFlag& flag : kOwnFlags) {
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
