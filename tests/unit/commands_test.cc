#include "cli/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/usage.h"
#include "docs/reference.h"
#include "platform/text.h"
#include "system/catalog.h"

namespace {

Words wordsOf(std::string_view text) {
  Words words;
  for (std::string_view word : platform::split(text, ' ')) words.emplace_back(word);
  return words;
}

// Each row is reached by its own words; a group row also by its first word
// followed by anything, unless an exact row takes those words.
TEST(Commands, EachRowIsReachedByItsWords) {
  for (const Command& row : commands()) {
    EXPECT_EQ(findCommand(wordsOf(row.words)), &row) << row.words;
    Words longer = wordsOf(row.words);
    longer.push_back("unknown-word");
    const Command* found = findCommand(longer);
    if (row.match == Match::Group) {
      EXPECT_EQ(found, &row) << row.words;
    } else if (found != nullptr) {
      EXPECT_EQ(found->match, Match::Group) << row.words;
    }
  }
  EXPECT_EQ(findCommand({}), nullptr);
  EXPECT_EQ(findCommand({"record", "list"}), nullptr);
}

// Nothing the table lists may shadow a catalog command, and the reference
// lists every listed row exactly once.
TEST(Commands, ListedRowsAreNoCatalogCommandsAndAppearOnceInTheReference) {
  std::multiset<std::string> referenced;
  for (const CommandUse& use : commandUses()) referenced.insert(use.command);
  for (const Command& row : commands()) {
    if (row.summary.empty()) continue;
    EXPECT_EQ(findOperation(row.words), nullptr) << row.words;
    EXPECT_EQ(referenced.count(std::string(row.words)), 1u) << row.words;
    EXPECT_EQ(listedCommand(row.words), &row) << row.words;
  }
}

// The usage text is fixed prose; every listed command still has a line there
// that names its group and its own last word.
TEST(Commands, UsageMentionsEveryListedCommand) {
  std::vector<std::set<std::string>> lines;
  std::istringstream text(usageText());
  for (std::string line; std::getline(text, line);) {
    std::set<std::string> words;
    for (std::string_view word : platform::split(line, ' ')) words.emplace(word);
    lines.push_back(std::move(words));
  }
  for (const Command& row : commands()) {
    if (row.summary.empty()) continue;
    Words words = wordsOf(row.words);
    bool found = false;
    for (const std::set<std::string>& line : lines) {
      found = found || (line.count(words.front()) > 0 && line.count(words.back()) > 0);
    }
    EXPECT_TRUE(found) << row.words;
  }
}

}  // namespace
