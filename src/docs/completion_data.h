#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

// What every completion script knows, laid out for shell `case` tables.
struct CompletionData {
  // The command words typed so far, joined by spaces, to the words that may follow.
  std::map<std::string, std::set<std::string>> next;
  // A command, joined by spaces, to the names (without "--") of the flags it reads.
  std::map<std::string, std::vector<std::string>> flags;
  std::set<std::string> valued;  // the flags that take a value
  std::vector<std::string> skills;
};

CompletionData completionData();

// The same words joined by single spaces.
std::string spaced(const std::set<std::string>& words);
std::string spaced(const std::vector<std::string>& words);
