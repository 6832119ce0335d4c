#include "cli/commands.h"

#include <algorithm>

#include "cli/handlers.h"
#include "system/catalog.h"
#include "platform/nearest.h"
#include "platform/text.h"
#include "system/settings.h"

namespace {

// The flags every command that talks to the service reads.
const std::vector<FlagRead> kServiceFlags = {{Flag::Profile}, {Flag::BaseUrl}, {Flag::Tenant}, {Flag::Team},
                                             {Flag::Output}, {Flag::Timeout}, {Flag::Json}};

std::vector<FlagRead> withOutput(std::vector<FlagRead> flags) {
  flags.push_back({Flag::Output});
  flags.push_back({Flag::Json});
  return flags;
}

std::vector<FlagRead> withService(std::vector<FlagRead> flags) {
  flags.insert(flags.end(), kServiceFlags.begin(), kServiceFlags.end());
  return flags;
}

const std::vector<FlagRead> kSkillName = {{Flag::Name, "<skill>", "the Skill's name"}};
const FlagRead kSkillSelection = {Flag::Name, "<skill|all>", "the Skill's name, or all of them"};
const FlagRead kProfileName = {Flag::Name, "<profile>", "the profile's name"};

std::vector<Command> table() {
  return {
      {"api", Match::Group, api,
       "api <operationId> [--data @file.json] [path flags]. Registered enabled operations only; arbitrary "
       "URLs are not accepted.",
       withService({{Flag::Data}, {Flag::IdempotencyKey}, {Flag::DryRun}, {Flag::Yes}, {Flag::All},
                    {Flag::Id, "<id>", "fills the path's {id}"},
                    {Flag::Table, "<id>", "fills the path's {tableId} or body member tableId"}})},
      {"auth login", Match::Exact, authLogin,
       std::string("(--key-stdin | --token-stdin) [--base-url <url>] [--tenant <code>] [--team <id>] "
                   "[--profile <name>] [--no-store]. Default service: ") +
           kDefaultBaseUrl +
           "; default tenant: velmora. Validate and import a key or existing session into the system "
           "credential store. No password login or token refresh.",
       withOutput({{Flag::KeyStdin}, {Flag::TokenStdin}, {Flag::NoStore}, {Flag::Profile}, {Flag::BaseUrl},
                   {Flag::Tenant}, {Flag::Team}, {Flag::Timeout}})},
      {"auth logout", Match::Exact, authLogout,
       "Remove the local credential, without revoking the server key. Remove environment credentials in "
       "the invoking environment.",
       withOutput({{Flag::Profile}}), false, false},
      {"auth status", Match::Exact, authStatus,
       "Show the local profile and credential source without remote authentication.", withOutput({{Flag::Profile}}),
       false, false},
      {"auth validate", Match::Exact, authValidate,
       "Validate the current credential and user/team remotely. PAT uses /open/v1; user session uses "
       "/agent/v1.",
       kServiceFlags},
      {"config", Match::Group, configUnknown, "", {}, false, false},
      {"config delete", Match::Exact, configDelete,
       "--name <profile> removes the profile and its stored credential.", withOutput({kProfileName}), false, false},
      {"config list", Match::Exact, configList, "List profile service bindings without credentials.", withOutput({}),
       false, false},
      {"config use", Match::Exact, configUse, "--name <profile> selects a profile.", withOutput({kProfileName}), false,
       false},
      {"doctor", Match::Exact, doctor, "Check configuration paths and credential-store support.", withOutput({})},
      {"help", Match::Group, help, "", {}, true},
      {"schema", Match::Group, schema, "", {}, true},
      {"skill", Match::Group, skillUnknown, "", {}},
      {"skill doctor", Match::Exact, skillDoctor,
       "--destination <directory> checks installed legacy entries and local changes.",
       withOutput({{Flag::Destination}})},
      {"skill install", Match::Exact, skillInstall,
       "--name <skill|all> --destination <directory> installs legacy embedded entries. Prefer the single "
       "bundled Skill package.",
       withOutput({kSkillSelection, {Flag::Destination}})},
      {"skill list", Match::Exact, skillList,
       "List legacy compatibility Skills. New users install one bundled Velmora Skill ZIP from Help → "
       "Velmora Skill.",
       withOutput({})},
      {"skill remove", Match::Exact, skillRemove,
       "--name <skill> --destination <directory> removes an unmodified legacy entry.",
       withOutput({kSkillName[0], {Flag::Destination}})},
      {"skill show", Match::Exact, skillShow, "--name <skill> prints a legacy compatibility entry.",
       withOutput(kSkillName)},
      {"skill update", Match::Exact, skillUpdate,
       "--name <skill|all> --destination <directory> updates legacy entries, preserving local changes.",
       withOutput({kSkillSelection, {Flag::Destination}})},
      {"version", Match::Exact, version, "Show the CLI version.", withOutput({}), false, false},
  };
}

}  // namespace

const std::vector<Command>& commands() {
  static const std::vector<Command> rows = table();
  return rows;
}

const Command* findCommand(const Words& words) {
  const std::string typed = platform::join(words, " ");
  const Command* group = nullptr;
  for (const Command& row : commands()) {
    if (row.match == Match::Exact && row.words == typed && !words.empty()) return &row;
    if (row.match == Match::Group && !words.empty() && row.words == words[0]) group = &row;
  }
  return group;
}

const Command* listedCommand(std::string_view words) {
  auto row = std::find_if(commands().begin(), commands().end(),
                          [&](const Command& c) { return c.words == words && !c.summary.empty(); });
  return row == commands().end() ? nullptr : &*row;
}

namespace {

// Every command a person may be shown: the enabled catalog commands and the
// table's own, in that order.
std::vector<std::string> knownCommands() {
  std::vector<std::string> known;
  for (const Operation& op : operations()) {
    if (op.enabled) known.push_back(op.command);
  }
  for (const Command& row : commands()) known.emplace_back(row.words);
  return known;
}

// How many leading words begin some known command.
std::size_t understoodWords(const Words& words, const std::vector<std::string>& known) {
  std::size_t understood = 0;
  std::string typed;
  for (std::size_t n = 1; n <= words.size(); ++n) {
    typed += (n > 1 ? " " : "") + words[n - 1];
    bool begins = std::any_of(known.begin(), known.end(), [&](const std::string& command) {
      return command == typed || command.starts_with(typed + " ");
    });
    if (!begins) break;
    understood = n;
  }
  return understood;
}

platform::json::Value stringArray(const std::vector<std::string>& texts) {
  platform::json::Value list = platform::json::Value::array();
  for (const std::string& text : texts) list.push(platform::json::Value::string(text));
  return list;
}

}  // namespace

Failure unknownCommand(const Words& words) {
  Failure failure = fail(Code::UnsupportedOperation, "命令不存在；请使用velmora help");
  std::vector<std::string> known = knownCommands();
  Words unknown(words.begin() + static_cast<std::ptrdiff_t>(understoodWords(words, known)), words.end());
  // Commands have one or two words; the typed ones are compared alike.
  Words head(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(words.size(), 2)));
  platform::json::Value details = platform::json::Value::object();
  details.set("unknown", stringArray(unknown));
  details.set("suggestions", stringArray(platform::nearest(platform::join(head, " "), known, 3)));
  failure.details = std::move(details);
  return failure;
}
