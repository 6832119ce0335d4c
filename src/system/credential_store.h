#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "system/config.h"

// What the credential store answered. Callers act on each answer and never
// show what the store said.
enum class Stored : unsigned char {
  Done,      // the item was stored, found or removed
  NotFound,  // a lookup found nothing stored under that id
  NotRun,    // `secret-tool` could not be started (not installed, say)
  TimedOut,  // `secret-tool` was killed at its deadline
  Failed,    // `secret-tool` failed: the Secret Service could not be reached, say
};

// The "cause" that names a failed answer in the details of a failure.
std::string_view storeFailureCause(Stored answer);

// Runs `secret-tool` with `args` and `input` on its standard input, within
// kStoreDeadline; the output loses one trailing "\n".
ProgramRun secretTool(std::string_view input, const std::vector<std::string>& args);

// Done or a failure.
Stored nativeKeyringSet(const std::string& id, const std::string& credential);
// Done, NotFound (it exited quietly with a non-zero status, or printed
// nothing) or a failure (it could not run, ran out of time, or said why on
// standard error).
Stored nativeKeyringGet(const std::string& id, std::string& credential);
// Clears whatever is stored under the id: Done or a failure.
Stored nativeKeyringDelete(const std::string& id);

// The store as the program uses it: bound to the native operations and never
// rebound by the program, so that tests can put another store in their place.
extern std::function<Stored(const std::string& id, const std::string& credential)> keyringSet;
extern std::function<Stored(const std::string& id, std::string& credential)> keyringGet;
extern std::function<Stored(const std::string& id)> keyringDelete;

// Removes a profile's stored credential: a lookup, then a clear of what it
// found. Only a credential that was found and could not be cleared is an
// error; a store that cannot be read counts as holding nothing.
bool removeStoredCredential(const std::string& name, const Profile& profile);
