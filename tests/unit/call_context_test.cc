#include "system/call_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/credential_form.h"
#include "system/settings.h"
#include "fake_exchange.h"
#include "memory_store.h"

namespace {

std::string key(char fill) { return std::string(kKeyPrefix) + "1_" + std::string(43, fill); }

// The credential comes from the environment when it names one, and only
// otherwise from the store handed in, under the id of the resolved profile;
// a store that holds nothing usable, or cannot answer, asks for a login.
TEST(ResolveCallContext, TakesTheCredentialFromTheEnvironmentOrTheStoreHandedIn) {
  std::string dir = (std::filesystem::temp_directory_path() / "velmora-context-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  Environment bare;
  bare.configDir = dir;
  Result<Profile> profile = validatedProfile(configuredBaseUrl(bare), configuredTenant(bare));
  ASSERT_TRUE(profile.ok());
  const std::string id = credentialId("default", profile.value());
  struct Case {
    const char* name;
    std::string envKey;
    std::string held;  // empty: nothing stored
    Stored failWith;
    std::string want;  // empty: refused
    Remedy remedy;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"stored", "", key('A'), Stored::Done, key('A'), Remedy::None, {"get " + id}},
      {"nothing stored", "", "", Stored::Done, "", Remedy::LogIn, {"get " + id}},
      {"store cannot run", "", key('A'), Stored::NotRun, "", Remedy::LogIn, {"get " + id}},
      {"store times out", "", key('A'), Stored::TimedOut, "", Remedy::LogIn, {"get " + id}},
      {"stored but malformed", "", "not-a-key", Stored::Done, "", Remedy::None, {"get " + id}},
      {"environment first", key('B'), key('A'), Stored::Done, key('B'), Remedy::None, {}},
  };
  for (const Case& c : cases) {
    MemoryStore store;
    if (!c.held.empty()) store.items[id] = c.held;
    store.failWith = c.failWith;
    Environment env = bare;
    env.apiKey = c.envKey;
    Options options;
    platform::StringOutStream traceLog;
    platform::Cancellation cancel;
    FakeExchange exchange;
    Result<CallContext> context = resolveCallContext({options, env, traceLog, cancel, store, exchange});
    EXPECT_EQ(store.log, c.log) << c.name;
    if (c.want.empty()) {
      ASSERT_FALSE(context.ok()) << c.name;
      EXPECT_EQ(context.failure().code, "CREDENTIAL_INVALID") << c.name;
      EXPECT_EQ(context.failure().remedy, c.remedy) << c.name;
      continue;
    }
    ASSERT_TRUE(context.ok()) << c.name << ": " << context.failure().message;
    EXPECT_EQ(context.value().credential, c.want) << c.name;
    // The calls go through the exchange handed in.
    EXPECT_EQ(context.value().exchange, &exchange) << c.name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
