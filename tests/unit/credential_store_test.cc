#include "system/credential_store.h"

#include <gtest/gtest.h>

#include "system/credential_form.h"
#include "memory_store.h"

namespace {

// Only a credential that was found and could not be cleared is an error; a
// store that cannot be read counts as holding nothing and is not asked to
// clear anything.
TEST(RemoveStoredCredential, ClearsOnlyWhatALookupFound) {
  const Profile profile{"https://api.example.test", "acme", "", ""};
  const std::string id = credentialId("work", profile);
  struct Case {
    const char* name;
    bool held;
    Stored failWith;
    Stored removeFailsWith;
    bool removed;
    std::vector<std::string> log;
    bool stillHeld;
  };
  const Case cases[] = {
      {"held and cleared", true, Stored::Done, Stored::Done, true, {"get " + id, "remove " + id}, false},
      {"nothing held", false, Stored::Done, Stored::Done, true, {"get " + id}, false},
      {"held, clear fails", true, Stored::Done, Stored::Failed, false, {"get " + id, "remove " + id}, true},
      {"held, clear times out", true, Stored::Done, Stored::TimedOut, false, {"get " + id, "remove " + id}, true},
      {"store cannot run", true, Stored::NotRun, Stored::Done, true, {"get " + id}, true},
      {"store fails", true, Stored::Failed, Stored::Done, true, {"get " + id}, true},
  };
  for (const Case& c : cases) {
    MemoryStore store;
    if (c.held) store.items[id] = "secret";
    store.items["other"] = "kept";
    store.failWith = c.failWith;
    store.removeFailsWith = c.removeFailsWith;
    EXPECT_EQ(removeStoredCredential(store, "work", profile), c.removed) << c.name;
    EXPECT_EQ(store.log, c.log) << c.name;
    EXPECT_EQ(store.items.count(id) == 1, c.stillHeld) << c.name;
    EXPECT_EQ(store.items.count("other"), 1U) << c.name;
  }
}

}  // namespace
