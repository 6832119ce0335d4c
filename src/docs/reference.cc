#include "docs/reference.h"

#include <algorithm>
#include <string>

#include "system/catalog.h"
#include "system/flags.h"
#include "cli/commands.h"
#include "system/pipeline.h"
#include "system/skill_bundle.h"

namespace {

const char* placeholder(BodyValue kind) {
  switch (kind) {
    case BodyValue::PositiveInteger: return "<n>";
    case BodyValue::TextList: return "<a,b,...>";
    case BodyValue::JsonObject: return "<json>|@file|@-";
    default: return "<text>";
  }
}

FlagUse valued(std::string name, std::string value, std::string meaning) {
  return {std::move(name), true, std::move(value), std::move(meaning)};
}

// A flag that fills part of the request: a path placeholder or a body member.
FlagUse filling(std::string name, std::string value, const std::string& what) {
  return valued(std::move(name), std::move(value), "fills " + what);
}

void append(std::vector<FlagUse>& flags, std::initializer_list<Flag> which) {
  for (Flag f : which) flags.push_back(flagUse(f));
}

std::vector<FlagUse> operationFlags(const Operation& op) {
  std::vector<FlagUse> flags;
  const platform::json::Value* properties = op.inputSchema.find("properties");
  auto inBody = [&](std::string_view member) { return properties != nullptr && properties->has(std::string(member)); };
  for (const std::string& name : pathParams(op.path).value_or(std::vector<std::string>())) {
    flags.push_back(filling(name == "tableId" ? "table" : "id", "<id>", "the path's {" + name + "}"));
  }
  if (op.path.find("{tableId}") == std::string::npos && inBody("tableId")) {
    flags.push_back(filling("table", "<id>", "body member tableId"));
  }
  for (const FlagSpec& spec : kFlags) {
    if (spec.body == BodyValue::None || !inBody(spec.member)) continue;
    flags.push_back(filling(std::string(spec.name), placeholder(spec.body), "body member " + std::string(spec.member)));
  }
  if (op.method != "GET") append(flags, {Flag::Data});
  if (op.write) append(flags, {Flag::IdempotencyKey});
  if (allowsDryRun(op) && inBody("dryRun")) append(flags, {Flag::DryRun});
  if (needsConfirmation(op)) append(flags, {Flag::Yes});
  if (allowsAllPages(op)) append(flags, {Flag::All});
  for (const FlagUse& global : globalFlags()) flags.push_back(global);
  return flags;
}

// A flag as a row of the command table reads it.
FlagUse readFlag(const FlagRead& read) {
  FlagUse use = flagUse(read.flag);
  if (!read.value.empty()) use.value = read.value;
  if (!read.meaning.empty()) use.meaning = read.meaning;
  return use;
}

}  // namespace

FlagUse flagUse(Flag which) {
  const FlagSpec& spec = flagSpec(which);
  return {std::string(spec.name), !spec.boolean, std::string(spec.value), std::string(spec.meaning)};
}

std::vector<FlagUse> globalFlags() {
  std::vector<FlagUse> flags;
  append(flags, {Flag::Profile, Flag::BaseUrl, Flag::Tenant, Flag::Team, Flag::Output, Flag::Timeout, Flag::Json});
  return flags;
}

std::vector<CommandUse> commandUses() {
  std::vector<CommandUse> uses;
  std::vector<const Command*> listed;
  for (const Command& command : commands()) {
    if (!command.summary.empty()) listed.push_back(&command);
  }
  std::sort(listed.begin(), listed.end(), [](const Command* a, const Command* b) { return a->words < b->words; });
  for (const Command* command : listed) {
    CommandUse use{std::string(command->words), "", command->summary, "", "", {}};
    for (const FlagRead& read : command->flags) use.flags.push_back(readFlag(read));
    uses.push_back(std::move(use));
  }
  for (const Operation& op : operations()) {
    CommandUse use{op.command, op.operationId, op.description, op.method + " " + op.path, "", operationFlags(op),
                   op.enabled};
    if (!op.enabled) use.unavailable = op.reason;
    uses.push_back(std::move(use));
  }
  return uses;
}

std::vector<std::string> skillNames() {
  Result<SkillManifest> manifest = builtinSkills();
  std::vector<std::string> names;
  if (!manifest.ok()) return names;
  for (const SkillSpec& skill : manifest.value().skills) names.push_back(skill.name);
  return names;
}
