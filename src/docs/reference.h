#pragma once

#include <string>
#include <vector>

#include "system/flags.h"

// What the man page and the shell completions say about the command line,
// gathered from the compiled-in catalog, the local commands and the flag
// table, so that none of them can drift from what the program does.

struct FlagUse {
  std::string name;     // without "--"
  bool valued = false;
  std::string value;    // the value's placeholder, such as "<id>"; "" for a boolean flag
  std::string meaning;  // one line: what it does, or which body member it fills
};

struct CommandUse {
  std::string command;      // the command words, such as "record list"
  std::string operation;    // the catalog operation id; "" for a local command
  std::string summary;      // one line
  std::string endpoint;     // "POST /open/v1/..." for a catalog operation
  std::string unavailable;  // why a disabled operation is unavailable; "" when it is not
  std::vector<FlagUse> flags;  // the flags the command reads, global ones included
  bool enabled = true;         // false for a disabled operation: documented, never offered for typing
};

// Every command, local ones first, then the catalog's in catalog order.
std::vector<CommandUse> commandUses();

// A flag that fills no body member, as the documentation describes it.
FlagUse flagUse(Flag flag);

// The flags every command that talks to the service reads.
std::vector<FlagUse> globalFlags();

// The names of the Skills in the compiled-in bundle.
std::vector<std::string> skillNames();
