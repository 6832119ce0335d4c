#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/static_text.h"
#include "system/failure.h"
#include "system/flag_rules.h"

// Every flag the command line accepts. The table below is the one source for
// parsing, request input assembly, usage and generated documentation, the
// flags' texts included.
enum class Flag : std::uint8_t {
  Profile, BaseUrl, Tenant, Team, Output, Timeout, Data, Id, Table, App, Name, Type, Description,
  Avatar, Page, PageSize, Limit, Fields, Select, MaxRecords, Values, FieldConfig, Resource,
  ResourceType, IdempotencyKey, Destination, Skill,
  Help, Json, Yes, DryRun, KeyStdin, TokenStdin, NoStore, All, Version,
};

// The most pages and rows following the pages (--all) may collect.
inline constexpr std::size_t kMaxAllPages = 1000;
inline constexpr std::size_t kMaxAllRows = 10000;

// The time limit of one run without --timeout, and the longest it accepts.
inline constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::seconds(30);
inline constexpr std::chrono::nanoseconds kLongestTimeout = std::chrono::minutes(10);
static_assert(kLongestTimeout % std::chrono::minutes(1) == std::chrono::nanoseconds::zero(),
              "--timeout's meaning states its longest value in whole minutes");

// The meanings that state a limit, made from the constants above.
inline constexpr auto kTimeoutMeaning =
    platform::StaticText<80>()
        .add("the time limit of each request, such as 30s (default ")
        .add(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(kDefaultTimeout).count()))
        .add("s, at most ")
        .add(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::minutes>(kLongestTimeout).count()))
        .add("m)");
inline constexpr auto kAllMeaning = platform::StaticText<64>()
                                        .add("follow every page (at most ")
                                        .addGrouped(kMaxAllPages)
                                        .add(" pages and ")
                                        .addGrouped(kMaxAllRows)
                                        .add(" rows)");

using FlagSpec = FlagRow<Flag>;

// In the order of `Flag`. The field flags, --id, --table and --skill carry no
// text: each command that reads one says what it fills.
inline constexpr FlagSpec kFlags[] = {
    {.flag = Flag::Profile, .name = "profile", .value = "<name>",
     .meaning = "the profile to use instead of the active one"},
    {.flag = Flag::BaseUrl, .name = "base-url", .value = "<url>", .meaning = "the service URL of a new connection"},
    {.flag = Flag::Tenant, .name = "tenant", .value = "<code>", .meaning = "the tenant of a new connection"},
    {.flag = Flag::Team, .name = "team", .value = "<id>", .meaning = "the team id of a user session"},
    {.flag = Flag::Output, .name = "output", .value = "json|table|ndjson|csv",
     .meaning = "the output format (default json)"},
    {.flag = Flag::Timeout, .name = "timeout", .value = "<duration>", .meaning = kTimeoutMeaning.view()},
    {.flag = Flag::Data, .name = "data", .value = "<json>|@file|@-",
     .meaning = "the request body: a JSON object, a file or standard input"},
    {.flag = Flag::Id, .name = "id"},
    {.flag = Flag::Table, .name = "table"},
    {.flag = Flag::App, .name = "app", .body = BodyValue::Text, .member = "appId"},
    {.flag = Flag::Name, .name = "name", .body = BodyValue::Text, .member = "name"},
    {.flag = Flag::Type, .name = "type", .body = BodyValue::Text, .member = "type"},
    {.flag = Flag::Description, .name = "description", .body = BodyValue::Text, .member = "description"},
    {.flag = Flag::Avatar, .name = "avatar", .body = BodyValue::Text, .member = "avatar"},
    {.flag = Flag::Page, .name = "page", .body = BodyValue::PositiveInteger, .member = "pageNo"},
    {.flag = Flag::PageSize, .name = "page-size", .body = BodyValue::PositiveInteger, .member = "pageSize"},
    {.flag = Flag::Limit, .name = "limit", .body = BodyValue::PositiveInteger, .member = "limit"},
    {.flag = Flag::Fields, .name = "fields", .body = BodyValue::TextList, .member = "fields"},
    {.flag = Flag::Select, .name = "select", .body = BodyValue::TextList, .member = "select"},
    {.flag = Flag::MaxRecords, .name = "max-records", .body = BodyValue::PositiveInteger, .member = "maxRecords"},
    {.flag = Flag::Values, .name = "values", .body = BodyValue::JsonObject, .member = "values"},
    {.flag = Flag::FieldConfig, .name = "field-config", .body = BodyValue::JsonObject, .member = "config"},
    {.flag = Flag::Resource, .name = "resource", .body = BodyValue::Text, .member = "resourceId"},
    {.flag = Flag::ResourceType, .name = "resource-type", .body = BodyValue::Text, .member = "resourceType"},
    {.flag = Flag::IdempotencyKey, .name = "idempotency-key", .value = "<key>",
     .meaning = "the key of a write that may be repeated (8-128 of A-Z a-z 0-9 . _ : -)"},
    {.flag = Flag::Destination, .name = "destination", .value = "<directory>", .meaning = "the Skills directory"},
    {.flag = Flag::Skill, .name = "skill"},
    {.flag = Flag::Help, .name = "help", .boolean = true, .meaning = "print the usage and exit"},
    {.flag = Flag::Json, .name = "json", .boolean = true, .meaning = "print JSON whatever --output says"},
    {.flag = Flag::Yes, .name = "yes", .boolean = true, .meaning = "confirm a call that revokes or deletes"},
    {.flag = Flag::DryRun, .name = "dry-run", .boolean = true,
     .meaning = "have the service check the call without changing anything"},
    {.flag = Flag::KeyStdin, .name = "key-stdin", .boolean = true,
     .meaning = "read a personal access key from standard input"},
    {.flag = Flag::TokenStdin, .name = "token-stdin", .boolean = true,
     .meaning = "read a user session token from standard input"},
    {.flag = Flag::NoStore, .name = "no-store", .boolean = true,
     .meaning = "validate the credential without storing it"},
    {.flag = Flag::All, .name = "all", .boolean = true, .meaning = kAllMeaning.view()},
    {.flag = Flag::Version, .name = "version", .boolean = true,
     .meaning = "print the version, as the version command does"},
};
static_assert(rowsInOrder(kFlags), "kFlags must follow the order of Flag");

inline constexpr std::size_t kFlagCount = std::size(kFlags);

constexpr const FlagSpec& flagSpec(Flag flag) { return kFlags[static_cast<std::size_t>(flag)]; }

// The formats of a command's result on standard output.
enum class Format : std::uint8_t { Json, Table, Ndjson, Csv };

struct CommandLine;

// The flags of one command line, parsed once and never changed afterwards.
class Options {
 public:
  Options() = default;
  // Flags with their values, for callers that build a command line in code;
  // a boolean flag's value is "true".
  Options(std::initializer_list<std::pair<Flag, std::string>> flags);

  // Present at all, even with an empty value.
  bool present(Flag flag) const { return slot(flag).has_value(); }
  // Present with a non-empty value: an empty inline value counts as absent.
  bool given(Flag flag) const { return present(flag) && !slot(flag)->empty(); }
  // The value, or "" when absent.
  const std::string& value(Flag flag) const;

  // The result format: --json, else --output, else JSON.
  Format output = Format::Json;

  // The time limit of one run: --timeout, else 30 seconds. Read when it is
  // first needed, so that a bad value is refused in the command's own order.
  const Result<std::chrono::nanoseconds>& timeout() const { return timeout_; }

 private:
  friend Result<CommandLine> parse(const std::vector<std::string>& args);
  const std::optional<std::string>& slot(Flag flag) const { return values_[static_cast<std::size_t>(flag)]; }

  std::array<std::optional<std::string>, kFlagCount> values_;
  Result<std::chrono::nanoseconds> timeout_ = kDefaultTimeout;
};

using Words = std::vector<std::string>;

// A command line split into its command words and its flags.
struct CommandLine {
  Words words;
  Options options;
};

// Splits the arguments into command words and flags, and fixes the output
// format. Every refusal is "INVALID_ARGUMENT".
Result<CommandLine> parse(const std::vector<std::string>& args);
