/*
 * Parses the command line's flags from `kFlags` into `Options`, then derives the output format and
 * the timeout from them. `parse` refuses a bad output format at once, while a bad timeout is kept
 * as a failure in the options for later use.
 */
#include "system/flags.h"

#include <string>

#include "platform/duration.h"

namespace {

// --json wins over --output; an empty or absent --output means JSON.
Result<Format> outputFormat(const Options& options) {
  const std::string& name = options.value(Flag::Output);
  // "--json" outranks any --output value; names are matched case-sensitively, so "JSON" is
  // refused.
  if (options.given(Flag::Json) || name.empty() || name == "json") return Format::Json;
  if (name == "table") return Format::Table;
  if (name == "ndjson") return Format::Ndjson;
  if (name == "csv") return Format::Csv;
  return notUnderstood("output必须为json/table/ndjson/csv", name, {"json", "table", "ndjson", "csv"});
}

Result<std::chrono::nanoseconds> timeoutOf(const Options& options) {
  // An absent flag gives the default timeout, while one given with an empty value is parsed and
  // refused.
  if (!options.given(Flag::Timeout)) return kDefaultTimeout;
  std::optional<std::chrono::nanoseconds> parsed = platform::parseDuration(options.value(Flag::Timeout));
  // Zero and negative durations are refused, and `kLongestTimeout` itself is still accepted.
  if (!parsed || *parsed <= std::chrono::nanoseconds::zero() || *parsed > kLongestTimeout) {
    // Built once, on the first refusal, from the longest timeout in whole minutes.
    static const std::string message =
        "timeout必须为0～" + std::to_string(std::chrono::duration_cast<std::chrono::minutes>(kLongestTimeout).count()) +
        "分钟内的时间，例如30s";
    return fail(Code::InvalidArgument, message);
  }
  return *parsed;
}

}  // namespace

Options::Options(std::initializer_list<std::pair<Flag, std::string>> flags) {
  for (const auto& [flag, value] : flags) values_[static_cast<std::size_t>(flag)] = value;
  // The timeout is derived only after all the given values are set, since it reads them.
  timeout_ = timeoutOf(*this);
}

const std::string& Options::value(Flag flag) const {
  static const std::string kAbsent;
  // An absent flag returns a shared static empty string, so the reference stays valid.
  return present(flag) ? *slot(flag) : kAbsent;
}

Result<CommandLine> parse(const std::vector<std::string>& args) {
  Options found;
  auto taken = takeFlags(args, kFlags, OtherArguments::Refuse);
  if (!taken.ok()) return taken.failure();
  found.values_ = std::move(taken.value().values);
  Result<Format> format = outputFormat(found);
  if (!format.ok()) return format.failure();
  found.output = format.value();
  // A bad --timeout does not fail `parse`; its failure is stored in `timeout_` for whoever reads
  // the timeout.
  found.timeout_ = timeoutOf(found);
  return CommandLine{std::move(taken.value().left), std::move(found)};
}
