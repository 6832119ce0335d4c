#include "system/credential_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

// A login that stored its new credential and then failed puts back the old
// one; when the store will not take it back, the new one goes if it can, and
// what is left is told as it is.
TEST(PutBackCredential, LeavesThePreviousCredentialOrNoneAndSaysWhatIsLeft) {
  const std::string id = "work-id";
  struct Case {
    const char* name;
    std::optional<std::string> previous;
    Stored setFailsWith;
    Stored removeFailsWith;
    LeftStored want;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"previous put back", "old", Stored::Done, Stored::Done, LeftStored::Previous, {"set " + id}},
      {"nothing before, new cleared", std::nullopt, Stored::Done, Stored::Done, LeftStored::None, {"remove " + id}},
      {"put back fails, new cleared", "old", Stored::Failed, Stored::Done, LeftStored::None,
       {"set " + id, "remove " + id}},
      {"put back fails, clear fails", "old", Stored::Failed, Stored::NotRun, LeftStored::New,
       {"set " + id, "remove " + id}},
      {"put back times out, clear fails", "old", Stored::TimedOut, Stored::Failed, LeftStored::Unknown,
       {"set " + id, "remove " + id}},
      {"put back fails, clear times out", "old", Stored::Failed, Stored::TimedOut, LeftStored::Unknown,
       {"set " + id, "remove " + id}},
      {"nothing before, clear fails", std::nullopt, Stored::Done, Stored::Failed, LeftStored::New, {"remove " + id}},
      {"nothing before, clear times out", std::nullopt, Stored::Done, Stored::TimedOut, LeftStored::Unknown,
       {"remove " + id}},
  };
  for (const Case& c : cases) {
    MemoryStore store;
    store.items[id] = "new";
    store.items["other"] = "kept";
    store.setFailsWith = c.setFailsWith;
    store.removeFailsWith = c.removeFailsWith;
    EXPECT_EQ(putBackCredential(store, id, c.previous), c.want) << c.name;
    EXPECT_EQ(store.log, c.log) << c.name;
    // What the store holds is what the answer says (a timed-out call did nothing here).
    std::optional<std::string> held;
    if (store.items.count(id) == 1) held = store.items[id];
    std::optional<std::string> told = c.want == LeftStored::Previous ? c.previous
                                      : c.want == LeftStored::None   ? std::nullopt
                                                                     : std::optional<std::string>("new");
    EXPECT_EQ(held, told) << c.name;
    EXPECT_EQ(store.items.count("other"), 1U) << c.name;
  }
  EXPECT_EQ(leftStoredName(LeftStored::Previous), "previous");
  EXPECT_EQ(leftStoredName(LeftStored::New), "new");
  EXPECT_EQ(leftStoredName(LeftStored::None), "none");
  EXPECT_EQ(leftStoredName(LeftStored::Unknown), "unknown");
}

}  // namespace
