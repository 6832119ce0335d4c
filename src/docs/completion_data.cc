#include "docs/completion_data.h"

#include "cli/commands.h"
#include "docs/reference.h"
#include "system/flags.h"

namespace {

void addCommand(CompletionData& data, const std::string& command, const std::vector<FlagUse>& flags) {
  std::string typed;
  std::size_t start = 0;
  for (;;) {
    std::size_t space = command.find(' ', start);
    std::string word = command.substr(start, space == std::string::npos ? space : space - start);
    data.next[typed].insert(word);
    if (space == std::string::npos) break;
    typed = command.substr(0, space);
    start = space + 1;
  }
  std::vector<std::string>& names = data.flags[command];
  for (const FlagUse& flag : flags) names.push_back(flag.name);
}

}  // namespace

CompletionData completionData() {
  CompletionData data;
  for (const CommandUse& use : commandUses()) {
    // A disabled operation only ever fails, so it is never offered; help and
    // the man page still show it as unavailable.
    if (!use.enabled) continue;
    addCommand(data, use.command, use.flags);
    // `api <operationId>` reads the flags of the operation it names.
    if (!use.operation.empty()) addCommand(data, "api " + use.operation, use.flags);
  }
  // Rows help does not list (help, schema and the group words) are still words to type.
  for (const Command& command : commands()) {
    if (command.summary.empty()) data.next[""].insert(std::string(command.words));
  }
  // Every valued flag the parser knows, so that a value is never taken for a
  // command word, even after a flag the command ignores.
  for (const FlagSpec& spec : kFlags) {
    if (!spec.boolean) data.valued.insert(std::string(spec.name));
  }
  data.skills = skillNames();
  return data;
}

std::string spaced(const std::set<std::string>& words) { return spaced(std::vector<std::string>(words.begin(), words.end())); }

std::string spaced(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}
