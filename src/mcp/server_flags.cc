#include "mcp/server_flags.h"

#include <algorithm>

#include "platform/text.h"

namespace {

// The command line flags a server takes; every other one is refused.
constexpr Flag kServerFlags[] = {Flag::Profile, Flag::BaseUrl, Flag::Tenant, Flag::Team, Flag::Timeout, Flag::Help};

const std::string kReadOnly = "--" + std::string(kReadOnlyFlag.name);
const std::string kTools = "--" + std::string(kToolsFlag.name);

Failure badArgument(std::string message) { return fail(Code::InvalidArgument, std::move(message)); }

std::set<std::string> splitNames(const std::string& list) {
  std::set<std::string> names;
  for (std::string_view name : split(list, ',')) names.emplace(name);
  return names;
}

// Takes the server's own flags, --read-only and --tools, out of `args`; the
// rest is left for the command line's parser.
MaybeFailure takeScopeFlags(const std::vector<std::string>& args, Scope& scope, std::vector<std::string>& rest) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool tools = arg == kTools || arg.starts_with(kTools + "=");
    if (arg != kReadOnly && !tools) {
      rest.push_back(arg);
      continue;
    }
    if (tools ? scope.names.has_value() : scope.readOnly) {
      return badArgument("参数重复 " + (tools ? kTools : arg));
    }
    if (!tools) {
      scope.readOnly = true;
    } else if (arg.size() > kTools.size()) {
      scope.names = splitNames(arg.substr(kTools.size() + 1));
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      scope.names = splitNames(args[++i]);
    } else {
      return badArgument("参数缺少值 " + kTools);
    }
  }
  return std::nullopt;
}

}  // namespace

std::span<const Flag> serverCallFlags() { return kServerFlags; }

Result<ServerFlags> parseServerFlags(const std::vector<std::string>& args) {
  ServerFlags found;
  std::vector<std::string> rest;
  if (MaybeFailure failure = takeScopeFlags(args, found.scope, rest)) return *failure;
  Result<CommandLine> line = parse(rest);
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
  if (!found.callOptions.timeout().ok()) return found.callOptions.timeout().failure();
  if (found.scope.names) {
    std::string unknown;
    scopedTools(found.scope, unknown);
    if (!unknown.empty()) return badArgument("未知工具 " + unknown);
  }
  return found;
}

const std::string& serverUsage() {
  static const std::string text =
      "Usage: velmora-mcp [--read-only] [--tools NAME,...] [--profile NAME] [--base-url URL]\n"
      "                   [--tenant CODE] [--team ID] [--timeout 30s]\n"
      "\n"
      "Serves the velmora operations as Model Context Protocol tools over standard input and output.\n"
      "  --read-only      " + std::string(kReadOnlyFlag.meaning) + "\n" +
      "  --tools a,b      " + std::string(kToolsFlag.meaning) + "\n" +
      "Credentials come from the environment or the system credential store, as for velmora.\n";
  return text;
}
