#include "system/flags.h"

#include "platform/duration.h"
#include "platform/nearest.h"

namespace {

const std::optional<Flag> findFlag(std::string_view name) {
  for (const FlagSpec& spec : kFlags) {
    if (spec.name == name) return spec.flag;
  }
  return std::nullopt;
}

bool isFlag(const std::string& arg) { return arg.size() >= 2 && arg.compare(0, 2, "--") == 0; }

// A refusal of something not understood, with the accepted texts nearest to it.
Failure notUnderstood(std::string message, const std::string& typed, const std::vector<std::string>& accepted) {
  Failure failure = fail(Code::InvalidArgument, std::move(message));
  json::Value details = json::Value::object();
  details.set("unknown", json::Value::array({json::Value::string(typed)}));
  json::Value suggestions = json::Value::array();
  std::string lower = typed;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (const std::string& near : nearest(lower, accepted, 3)) suggestions.push(json::Value::string(near));
  details.set("suggestions", std::move(suggestions));
  failure.details = std::move(details);
  return failure;
}

Failure unknownFlag(const std::string& name) {
  std::vector<std::string> accepted;
  for (const FlagSpec& spec : kFlags) accepted.push_back("--" + std::string(spec.name));
  return notUnderstood("未知参数 --" + name + "；请使用 --help", "--" + name, accepted);
}

// --json wins over --output; an empty or absent --output means JSON.
Result<Format> outputFormat(const Options& options) {
  const std::string& name = options.value(Flag::Output);
  if (options.given(Flag::Json) || name.empty() || name == "json") return Format::Json;
  if (name == "table") return Format::Table;
  if (name == "ndjson") return Format::Ndjson;
  if (name == "csv") return Format::Csv;
  return notUnderstood("output必须为json/table/ndjson/csv", name, {"json", "table", "ndjson", "csv"});
}

constexpr std::chrono::nanoseconds kLongestTimeout = std::chrono::minutes(10);

Result<std::chrono::nanoseconds> timeoutOf(const Options& options) {
  if (!options.given(Flag::Timeout)) return kDefaultTimeout;
  std::optional<std::chrono::nanoseconds> parsed = parseDuration(options.value(Flag::Timeout));
  if (!parsed || *parsed <= std::chrono::nanoseconds::zero() || *parsed > kLongestTimeout) {
    return fail(Code::InvalidArgument, "timeout必须为0～10分钟内的时间，例如30s");
  }
  return *parsed;
}

}  // namespace

Options::Options(std::initializer_list<std::pair<Flag, std::string>> flags) {
  for (const auto& [flag, value] : flags) values_[static_cast<std::size_t>(flag)] = value;
  timeout_ = timeoutOf(*this);
}

const std::string& Options::value(Flag flag) const {
  static const std::string kAbsent;
  return present(flag) ? *slot(flag) : kAbsent;
}

Result<CommandLine> parse(const std::vector<std::string>& args) {
  Words foundWords;
  Options found;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i] == "-h" ? "--help" : args[i];
    if (!isFlag(arg)) {
      foundWords.push_back(arg);
      continue;
    }
    std::string rest = arg.substr(2);
    std::size_t eq = rest.find('=');
    std::string name = rest.substr(0, eq);
    std::optional<std::string> inlineValue;
    if (eq != std::string::npos) inlineValue = rest.substr(eq + 1);
    std::optional<Flag> flag = findFlag(name);
    if (!flag) return unknownFlag(name);
    std::optional<std::string>& slot = found.values_[static_cast<std::size_t>(*flag)];
    if (slot) return fail(Code::InvalidArgument, "参数重复 --" + name);
    if (flagSpec(*flag).boolean) {
      if (inlineValue) return fail(Code::InvalidArgument, "布尔开关不接受赋值");
      slot = "true";
    } else if (inlineValue) {
      slot = std::move(*inlineValue);
    } else {
      if (i + 1 >= args.size() || isFlag(args[i + 1])) return fail(Code::InvalidArgument, "参数缺少值 --" + name);
      slot = args[++i];
    }
  }
  Result<Format> format = outputFormat(found);
  if (!format.ok()) return format.failure();
  found.output = format.value();
  found.timeout_ = timeoutOf(found);
  return CommandLine{std::move(foundWords), std::move(found)};
}
