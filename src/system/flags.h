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

#include "system/failure.h"

// Every flag the command line accepts. The table below is the one source for
// parsing, request input assembly, usage and generated documentation.
enum class Flag : std::uint8_t {
  Profile, BaseUrl, Tenant, Team, Output, Timeout, Data, Id, Table, App, Name, Type, Description,
  Avatar, Page, PageSize, Limit, Fields, Select, MaxRecords, Values, FieldConfig, Resource,
  ResourceType, IdempotencyKey, Destination, Skill,
  Help, Json, Yes, DryRun, KeyStdin, TokenStdin, NoStore, All, Version,
};

// How a field flag fills the request body; `None` for flags that fill none.
enum class BodyValue : std::uint8_t {
  None,
  Text,             // the value as a string, even when empty
  PositiveInteger,  // a decimal integer of at least 1
  TextList,         // the value split at commas into strings
  JsonObject,       // a JSON object given inline, as @file or as @-
};

struct FlagSpec {
  Flag flag;
  std::string_view name;  // without "--"
  bool boolean;           // given bare, never with a value
  BodyValue body = BodyValue::None;
  std::string_view member = {};  // the body member a field flag fills
};

// In the order of `Flag`, so that a flag indexes its own entry.
inline constexpr FlagSpec kFlags[] = {
    {Flag::Profile, "profile", false},
    {Flag::BaseUrl, "base-url", false},
    {Flag::Tenant, "tenant", false},
    {Flag::Team, "team", false},
    {Flag::Output, "output", false},
    {Flag::Timeout, "timeout", false},
    {Flag::Data, "data", false},
    {Flag::Id, "id", false},
    {Flag::Table, "table", false},
    {Flag::App, "app", false, BodyValue::Text, "appId"},
    {Flag::Name, "name", false, BodyValue::Text, "name"},
    {Flag::Type, "type", false, BodyValue::Text, "type"},
    {Flag::Description, "description", false, BodyValue::Text, "description"},
    {Flag::Avatar, "avatar", false, BodyValue::Text, "avatar"},
    {Flag::Page, "page", false, BodyValue::PositiveInteger, "pageNo"},
    {Flag::PageSize, "page-size", false, BodyValue::PositiveInteger, "pageSize"},
    {Flag::Limit, "limit", false, BodyValue::PositiveInteger, "limit"},
    {Flag::Fields, "fields", false, BodyValue::TextList, "fields"},
    {Flag::Select, "select", false, BodyValue::TextList, "select"},
    {Flag::MaxRecords, "max-records", false, BodyValue::PositiveInteger, "maxRecords"},
    {Flag::Values, "values", false, BodyValue::JsonObject, "values"},
    {Flag::FieldConfig, "field-config", false, BodyValue::JsonObject, "config"},
    {Flag::Resource, "resource", false, BodyValue::Text, "resourceId"},
    {Flag::ResourceType, "resource-type", false, BodyValue::Text, "resourceType"},
    {Flag::IdempotencyKey, "idempotency-key", false},
    {Flag::Destination, "destination", false},
    {Flag::Skill, "skill", false},
    {Flag::Help, "help", true},
    {Flag::Json, "json", true},
    {Flag::Yes, "yes", true},
    {Flag::DryRun, "dry-run", true},
    {Flag::KeyStdin, "key-stdin", true},
    {Flag::TokenStdin, "token-stdin", true},
    {Flag::NoStore, "no-store", true},
    {Flag::All, "all", true},
    {Flag::Version, "version", true},
};

inline constexpr std::size_t kFlagCount = std::size(kFlags);

constexpr const FlagSpec& flagSpec(Flag flag) { return kFlags[static_cast<std::size_t>(flag)]; }

constexpr bool flagsInOrder() {
  for (std::size_t i = 0; i < kFlagCount; ++i) {
    if (static_cast<std::size_t>(kFlags[i].flag) != i) return false;
  }
  return true;
}
static_assert(flagsInOrder(), "kFlags must follow the order of Flag");

inline constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::seconds(30);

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
