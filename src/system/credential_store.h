#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "system/config.h"

// What the credential store answered. Callers act on each answer and never
// show what the store said.
enum class Stored : unsigned char {
  Done,         // the item was stored, found or removed
  NotFound,     // nothing stored under that id, or unreadable
  Unavailable,  // the Secret Service could not be reached
};

// Runs `secret-tool` with `args` and `input` on its standard input, within 15
// seconds; the output loses one trailing "\n".
Stored secretTool(std::string_view input, const std::vector<std::string>& args, std::string& output);

Stored nativeKeyringSet(const std::string& id, const std::string& credential);
// Done or NotFound.
Stored nativeKeyringGet(const std::string& id, std::string& credential);
// NotFound when nothing is found to remove.
Stored nativeKeyringDelete(const std::string& id);

// The store as the program uses it: bound to the native operations and never
// rebound by the program, so that tests can put another store in their place.
extern std::function<Stored(const std::string& id, const std::string& credential)> keyringSet;
extern std::function<Stored(const std::string& id, std::string& credential)> keyringGet;
extern std::function<Stored(const std::string& id)> keyringDelete;

// Removes a profile's stored credential; only a credential that was found and
// could not be cleared is an error.
bool removeStoredCredential(const std::string& name, const Profile& profile);
