#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_context.h"
#include "system/failure.h"
#include "system/flags.h"

using Handler = int (*)(const CommandContext& call);

// How a row matches the command words: all of them, or only the first. A
// group row takes what follows its word (help's topic, api's operation id),
// or a group's word alone or with a word no exact row takes.
enum class Match : unsigned char { Exact, Group };

// A flag as a command's documentation lists it; a placeholder or a meaning of
// its own replaces the flag's general one.
struct FlagRead {
  Flag flag;
  std::string_view value = {};
  std::string_view meaning = {};
};

// One command of the command line beside the catalog's operations. The table
// drives dispatch, the help listing and the command reference that the
// manual and the completions are made from: a command added in one row
// appears everywhere.
struct Command {
  std::string_view words;
  Match match;
  Handler handler;
  std::string summary;          // one line for help and the reference; empty for rows help does not list
  std::vector<FlagRead> flags;  // the flags it reads, in the order the reference lists them
  bool helpItself = false;      // runs as itself under --help
  bool readsCatalog = true;     // false for the few that never look at it, so they start faster
};

// The table, in the order help lists its rows.
const std::vector<Command>& commands();

// The row for these words: an exact row first, then a group row of the first word.
const Command* findCommand(const Words& words);

// The refusal of command words that name no command: the words not
// understood and the enabled commands nearest to what was typed.
Failure unknownCommand(const Words& words);

// The row help lists under exactly these words.
const Command* listedCommand(std::string_view words);
