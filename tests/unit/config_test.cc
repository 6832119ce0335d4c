/*
 * Exercises the profile and credential rules and the config writer. validatedProfile normalises a
 * base URL or refuses it with one fixed message per kind of fault, and checks the tenant only
 * after the URL. The helpers for profile names, team ids, access keys and session tokens are
 * probed at their boundaries, and credentialId is shown to depend only on URL, tenant, name and
 * whether the profile is a session. updateConfig is driven through a commit step that runs between
 * writing the temporary file and renaming it over config.json, with an undo that runs only when
 * that rename fails.
 */
#include "system/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "system/credential_form.h"
#include "system/settings.h"

namespace {

// The texts are compared whole, so each rule's message must stay exactly as written here.
const std::string kAbsolute = "服务地址必须是无凭据、查询和片段的绝对URL";
const std::string kPath = "服务地址路径无效";
const std::string kTenant = "tenant必须为有效租户code";
const std::string kHttps = "远端服务必须使用HTTPS；HTTP仅允许默认发布地址或本机回环地址";

struct ProfileCase {
  std::string url;
  std::string tenant;
  // Success is told from refusal by whether want contains "://", which none of the refusal texts
  // do.
  std::string want;  // the normalised base URL, or the refusal text
};

TEST(ValidatedProfile, NormalisesOrRefusesInOrder) {
  // 100 characters is the longest accepted tenant, so tenant100 plus one more character must be
  // refused.
  const std::string tenant100(100, 't');
  const ProfileCase cases[] = {
      // Normal form: lower-case scheme and host, no trailing '/', port and
      // path case as written.
      {"HTTPS://API.example.COM/", "t", "https://api.example.com"},
      {"https://api.example.com/v1/", "t", "https://api.example.com/v1"},
      {"https://api.example.com/V1", "t", "https://api.example.com/V1"},
      {"https://Example.com:8443/x", "t", "https://example.com:8443/x"},
      {"https://example.com/api?", "t", "https://example.com/api"},
      {"https://example.com/api#", "t", "https://example.com/api"},
      {"https://example.com/a(b)!*;=@:", "t", "https://example.com/a(b)!*;=@:"},
      {"https://[FE80::1%25ETH0]/", "t", "https://[fe80::1%25eth0]"},
      {"https://%C3%89xample.com", "t", "https://%C3%A9xample.com"},
      // Plain HTTP only to the local machine or the built-in address.
      {"http://localhost", "t", "http://localhost"},
      {"HTTP://LOCALHOST:43742/API/", "t", "http://localhost:43742/API"},
      {"http://localhost:/api", "t", "http://localhost:/api"},
      {"http://127.0.0.2:80/api", "t", "http://127.0.0.2:80/api"},
      {"http://127.255.255.255", "t", "http://127.255.255.255"},
      {"http://[::1]:8080/api", "t", "http://[::1]:8080/api"},
      {"http://[0:0:0:0:0:0:0:1]", "t", "http://[0:0:0:0:0:0:0:1]"},
      {"http://[::ffff:127.0.0.1]/", "t", "http://[::ffff:127.0.0.1]"},
      {"http://LocalHost:43742/api/", "velmora", kDefaultBaseUrl},
      {"http://10.0.0.1/api", "t", kHttps},
      {"http://128.0.0.1", "t", kHttps},
      {"http://127.0.0.01", "t", kHttps},
      {"http://127.1", "t", kHttps},
      {"http://[::2]", "t", kHttps},
      {"http://[::1%25lo]", "t", kHttps},
      {"http://localhost.example.com", "t", kHttps},
      {"http://example.com", "t", kHttps},
      {"ftp://localhost/", "t", kHttps},
      {"ws://localhost/", "t", kHttps},
      {"//localhost/api", "t", kHttps},
      // Not an absolute URL without credentials, query and fragment.
      {"https://user@example.com", "t", kAbsolute},
      {"https://user:pw@example.com", "t", kAbsolute},
      {"https://@example.com", "t", kAbsolute},
      {"https://example.com/api?x=1", "t", kAbsolute},
      {"https://example.com/api#top", "t", kAbsolute},
      {"mailto:ops@example.com", "t", kAbsolute},
      {"http:localhost", "t", kAbsolute},
      {"localhost:8080", "t", kAbsolute},
      {"example.com", "t", kAbsolute},
      {"/api", "t", kAbsolute},
      {"", "t", kAbsolute},
      {"https://", "t", kAbsolute},
      {"https:///api", "t", kAbsolute},
      {"://example.com", "t", kAbsolute},
      {"https://exa mple.com", "t", kAbsolute},
      {"https://example.com:https/", "t", kAbsolute},
      {"https://[::1", "t", kAbsolute},
      {"https://[::1]x/", "t", kAbsolute},
      {"https://[example]/", "t", kAbsolute},
      {"https://[1::2::3]/", "t", kAbsolute},
      {"http://::1:80/", "t", kAbsolute},
      {"https://example.com/a%zz", "t", kAbsolute},
      {"https://example.com/a%2", "t", kAbsolute},
      {"https://ex%41mple.com/", "t", kAbsolute},
      {"https://example.com/api\n", "t", kAbsolute},
      {" https://example.com", "t", kAbsolute},
      // Paths that need an escape, or hold ".." or "//".
      {"https://example.com/a%20b", "t", kPath},
      {"https://example.com/%61pi", "t", kPath},
      {"https://example.com/a b", "t", kPath},
      {"https://example.com/caf\xC3\xA9", "t", kPath},
      {"https://example.com/a{b}", "t", kPath},
      {"https://example.com/a/../b", "t", kPath},
      {"https://example.com/a..b", "t", kPath},
      {"https://example.com//a", "t", kPath},
      {"https://example.com/v1//", "t", kPath},
      {"http://10.0.0.1/a b", "t", kPath},
      // Tenants: checked after the URL, kept as given.
      {"https://example.com", "", kTenant},
      {"https://example.com", tenant100 + "t", kTenant},
      {"https://example.com", "a.b", kTenant},
      {"https://example.com", " t", kTenant},
      {"https://example.com", "t\n", kTenant},
      {"https://user@example.com", "", kAbsolute},
      {"http://10.0.0.1", "", kTenant},
  };
  for (const ProfileCase& c : cases) {
    // Every case calls validatedProfile directly, with no environment or stored config involved.
    Result<Profile> validated = validatedProfile(c.url, c.tenant);
    if (c.want.find("://") != std::string::npos) {
      ASSERT_TRUE(validated.ok()) << c.url << " -> " << validated.failure().message;
      const Profile& out = validated.value();
      EXPECT_EQ(out.baseUrl, c.want) << c.url;
      // The tenant comes back untouched, and a freshly validated profile has neither credential
      // type nor team id.
      EXPECT_EQ(out.tenant, c.tenant) << c.url;
      EXPECT_EQ(out.credentialType, "") << c.url;
      EXPECT_EQ(out.teamId, "") << c.url;
    } else {
      // The message reads value() only when the assertion fails, which is when the result is ok.
      ASSERT_FALSE(validated.ok()) << c.url << " accepted: " << validated.value().baseUrl;
      EXPECT_EQ(validated.failure().code, "INVALID_ARGUMENT") << c.url;
      EXPECT_EQ(validated.failure().message, c.want) << c.url;
    }
  }
}

// Tenants keep their case, and validating a normal form again returns it unchanged, so a stored
// base URL survives being reloaded and rechecked.
TEST(ValidatedProfile, TenantKeepsItsCaseAndNormalFormIsStable) {
  Result<Profile> out = validatedProfile("https://Example.com/Api/", "Tenant_A-1");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value().tenant, "Tenant_A-1");
  Result<Profile> again = validatedProfile(out.value().baseUrl, out.value().tenant);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().baseUrl, out.value().baseUrl);
  // Exactly 100 characters is still accepted.
  ASSERT_TRUE(validatedProfile("https://example.com", std::string(100, 'T')).ok());
}

// Names are 1 to 64 characters, and letters, digits, '_' and '-' pass while '.' and space do not.
TEST(ProfileNames, FormAndFallbacks) {
  EXPECT_TRUE(validProfileName(std::string(64, 'a')));
  EXPECT_TRUE(validProfileName("Work_1-b"));
  EXPECT_FALSE(validProfileName(std::string(65, 'a')));
  EXPECT_FALSE(validProfileName(""));
  EXPECT_FALSE(validProfileName("a.b"));
  EXPECT_FALSE(validProfileName("a b"));

  struct Case {
    std::string flag;
    std::string active;
    std::string want;  // "" for the failure
  };
  // The --profile flag beats the active name, and with neither the name is "default"; an invalid
  // active name is refused only when no flag replaces it, as in good over bad.name.
  const Case cases[] = {
      {"", "work", "work"}, {"mine", "work", "mine"}, {"", "", "default"},
      {"", "bad.name", ""}, {"bad.name", "work", ""}, {"good", "bad.name", "good"},
  };
  for (const Case& c : cases) {
    Options options = c.flag.empty() ? Options{} : Options{{Flag::Profile, c.flag}};
    Config config;
    config.active = c.active;
    Result<std::string> name = profileName(options, config);
    if (c.want.empty()) {
      ASSERT_FALSE(name.ok()) << c.flag << "/" << c.active;
      EXPECT_EQ(name.failure().code, "INVALID_ARGUMENT");
      // A bad profile name is a usage failure with exit status 2.
      EXPECT_EQ(name.failure().exit, 2);
      EXPECT_EQ(name.failure().message, "profile名称无效");
    } else {
      ASSERT_TRUE(name.ok());
      EXPECT_EQ(name.value(), c.want);
    }
  }
}

// Length, not value, is the bound: nineteen nines exceeds the largest signed 64-bit value
// 9223372036854775807 and is still accepted, while any twentieth digit, a leading zero, a sign or
// a space is refused.
TEST(TeamIds, PositiveDecimalUpToNineteenDigits) {
  EXPECT_TRUE(validTeamId("1"));
  EXPECT_TRUE(validTeamId("9223372036854775807"));
  EXPECT_TRUE(validTeamId(std::string(19, '9')));
  EXPECT_FALSE(validTeamId(std::string(20, '9')));
  EXPECT_FALSE(validTeamId("0"));
  EXPECT_FALSE(validTeamId("01"));
  EXPECT_FALSE(validTeamId(""));
  EXPECT_FALSE(validTeamId("-1"));
  EXPECT_FALSE(validTeamId("1 "));
}

// Profile fields are base URL, tenant, credential type and team id in that order; the tenant
// comparison is case-sensitive, while type and team are ignored.
TEST(SameService, ComparesBaseUrlAndTenantOnly) {
  Profile a{"https://a.example", "t", "PAT", ""};
  EXPECT_TRUE(sameService(a, Profile{"https://a.example", "t", "SESSION", "7"}));
  EXPECT_FALSE(sameService(a, Profile{"https://b.example", "t", "PAT", ""}));
  EXPECT_FALSE(sameService(a, Profile{"https://a.example", "T", "PAT", ""}));
}

// Builds the prefix, a decimal part, an underscore, then a tail of tailLength copies of tailChar.
std::string key(const std::string& digits, std::size_t tailLength, char tailChar = 'A') {
  return std::string(kKeyPrefix) + digits + "_" + std::string(tailLength, tailChar);
}

TEST(CredentialForms, PersonalAccessKeys) {
  // The tail may use letters, digits, '_' and '-', which this one string covers in exactly 43
  // characters.
  const std::string tail43 = "abcDEF0123456789_-abcdefghijklmnopqrstuvwxy";
  ASSERT_EQ(tail43.size(), 43u);
  struct Case {
    std::string text;
    bool valid;
  };
  // The decimal part follows the team-id rule, 1 to 19 digits with no leading zero, and the tail
  // must be exactly 43 characters from its alphabet, so '.', '=', whitespace or another prefix
  // fail.
  const Case cases[] = {
      {std::string(kKeyPrefix) + "1_" + tail43, true},
      {key("1234567890123456789", 43), true},
      {key("10", 43, '_'), true},
      {key("12345678901234567890", 43), false},
      {key("0", 43), false},
      {key("01", 43), false},
      {key("", 43), false},
      {key("1", 42), false},
      {key("1", 44), false},
      {key("1", 43) + "\n", false},
      {key("1", 43) + " ", false},
      {" " + key("1", 43), false},
      {key("1", 42) + ".", false},
      {key("1", 42) + "=", false},
      {"VEL_1_" + std::string(43, 'A'), false},
      {"abc_1_" + std::string(43, 'A'), false},
      {"", false},
      {"a.b.c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validAccessKey(c.text), c.valid) << c.text;
}

TEST(CredentialForms, SessionTokens) {
  std::string head = "aaaaaa.bbbbbb.";
  // exact is 8192 characters in all, the longest accepted token, and one more 'c' must be refused.
  std::string exact = head + std::string(8192 - head.size(), 'c');
  struct Case {
    std::string text;
    bool valid;
  };
  // A token is three non-empty dot-separated parts; '=', whitespace, or a missing or extra part
  // refuses it.
  const Case cases[] = {
      {"a.b.c", true},
      {"eyJhbGciOi_-.eyJzdWIi.SflKxw-_RJ", true},
      {exact, true},
      {exact + "c", false},
      {"a.b", false},
      {"a.b.c.d", false},
      {"a..c", false},
      {".b.c", false},
      {"a.b.", false},
      {"a.b.c=", false},
      {"a=.b.c", false},
      {"a.b.c\n", false},
      {" a.b.c", false},
      {"a.b.c ", false},
      {"", false},
  };
  // Only the first 40 characters go into a failure message, so the 8192-character cases stay
  // readable.
  for (const Case& c : cases) EXPECT_EQ(validSessionToken(c.text), c.valid) << c.text.substr(0, 40);
}

// An empty type behaves like "PAT" and accepts only keys, "SESSION" only tokens, and any other
// spelling, including a different case or a leading space, accepts nothing.
TEST(CredentialForms, FollowTheProfileType) {
  std::string k = key("42", 43);
  std::string token = "aaa.bbb.ccc";
  auto withType = [](const char* type) { return Profile{"https://x", "t", type, ""}; };
  EXPECT_TRUE(validCredential(withType(""), k));
  EXPECT_TRUE(validCredential(withType("PAT"), k));
  EXPECT_TRUE(validCredential(withType("SESSION"), token));
  EXPECT_FALSE(validCredential(withType("SESSION"), k));
  EXPECT_FALSE(validCredential(withType("PAT"), token));
  EXPECT_FALSE(validCredential(withType(""), token));
  for (const char* unknown : {"pat", "session", "TOKEN", " PAT"}) {
    EXPECT_FALSE(validCredential(withType(unknown), k)) << unknown;
    EXPECT_FALSE(validCredential(withType(unknown), token)) << unknown;
  }
}

TEST(CredentialId, DigestOfServiceNameAndSessionness) {
  Profile pat{kDefaultBaseUrl, kDefaultTenant, "PAT", ""};
  // SHA-256 of "<base URL>\n<tenant>\n<name>", then "\nSESSION" for sessions.
  EXPECT_EQ(credentialId("default", pat), "78b11944c2d53d9d4d285c52f159c31cabebe181c91270f8cb44c2bd8d0c53db");
  Profile session = pat;
  session.credentialType = "SESSION";
  EXPECT_EQ(credentialId("default", session), "b52312aa43e7b28c04f32c3bed70dea1efcb31731278b4cfe3d5267834e51522");

  // An empty type gives the same id as "PAT", and a team id changes nothing, so neither can split
  // one stored credential in two.
  Profile untyped = pat;
  untyped.credentialType = "";
  EXPECT_EQ(credentialId("default", untyped), credentialId("default", pat));
  Profile teamed = session;
  teamed.teamId = "77";
  EXPECT_EQ(credentialId("default", teamed), credentialId("default", session));

  Profile otherUrl = pat;
  otherUrl.baseUrl = "https://other.example";
  Profile otherTenant = pat;
  otherTenant.tenant = "other";
  // Changing the name, URL or tenant each changes the id, and each id is 64 lowercase hex digits.
  for (const std::string& id : {credentialId("other", pat), credentialId("default", otherUrl),
                                credentialId("default", otherTenant)}) {
    EXPECT_NE(id, credentialId("default", pat));
    ASSERT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
}

// The directory's entries: the temporary file by its prefix, the rest by name.
std::set<std::string> entriesOf(const std::string& dir, std::string* temporaryText = nullptr) {
  // The temporary file's random suffix is collapsed to ".config-*", so the sets compare the same
  // on every run.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".config-", 0) == 0) {
      name = ".config-*";
      if (temporaryText != nullptr) {
        std::ifstream in(entry.path());
        // The temporary file is captured whole, so its content can be checked after the step has
        // returned.
        temporaryText->assign(std::istreambuf_iterator<char>(in), {});
      }
    }
    names.insert(name);
  }
  return names;
}

// The step sees the new content fully written next to the old file; a refusing step aborts the
// save, and an accepting one lets the rename go ahead.
TEST(UpdateConfig, CommitStepRunsBetweenTheSyncedFileAndTheRename) {
  char dir[] = "/tmp/velmora-config-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  Environment env;
  env.configDir = dir;
  // Reloads from disk on every call, so it shows the file in place rather than the pending change,
  // and it assumes loadConfig succeeds.
  auto hasProfile = [&](const std::string& name) { return loadConfig(env).value().profiles.count(name) == 1; };
  // Without a step argument updateConfig saves at once, seeding two profiles so that removing one
  // can be seen.
  ASSERT_EQ(updateConfig(env, [](Config& c) -> MaybeFailure {
              c.profiles["gone"] = Profile{"https://a.example", "t", "", ""};
              c.profiles["kept"] = Profile{"https://b.example", "t", "", ""};
              return std::nullopt;
            }),
            std::nullopt);
  ConfigChange erase = [](Config& c) -> MaybeFailure {
    c.profiles.erase("gone");
    return std::nullopt;
  };

  // At the step the old file is still in place and the new one is complete.
  std::string written;
  std::set<std::string> during;
  bool oldFileInPlace = false;
  MaybeFailure refused = updateConfig(env, erase, {.run = [&]() -> MaybeFailure {
                                         // Still true inside the step, because the rename has not
                                         // happened yet.
                                         oldFileInPlace = hasProfile("gone");
                                         during = entriesOf(dir, &written);
                                         return fail(Code::CredentialStoreError, "step refused");
                                       }});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "CREDENTIAL_STORE_ERROR");
  EXPECT_EQ(refused->message, "step refused");
  EXPECT_TRUE(oldFileInPlace);
  // During the step the lock file, the old config.json and the one temporary file all exist.
  EXPECT_EQ(during, (std::set<std::string>{".config-*", ".config.lock", "config.json"}));
  // The temporary file already lacks the erased profile and ends with '}', so it is complete JSON
  // before the rename.
  EXPECT_EQ(written.find("gone"), std::string::npos) << written;
  EXPECT_EQ(written.back(), '}') << written;
  // A refusing step leaves the old file and no temporary one.
  EXPECT_TRUE(hasProfile("gone"));
  // The lock file stays after every update; only the temporary file is removed.
  EXPECT_EQ(entriesOf(dir), (std::set<std::string>{".config.lock", "config.json"}));

  // A failing change never reaches the step.
  bool reached = false;
  // A change that returns a failure stops the update before any file is written, and its own code
  // is returned.
  MaybeFailure changeFailed = updateConfig(
      env, [](Config&) -> MaybeFailure { return fail(Code::InvalidArgument, "no"); },
      {.run = [&]() -> MaybeFailure {
        reached = true;
        return std::nullopt;
      }});
  ASSERT_TRUE(changeFailed);
  EXPECT_EQ(changeFailed->code, "INVALID_ARGUMENT");
  EXPECT_FALSE(reached);

  // With an accepting step the rename goes through and only "gone" disappears.
  ASSERT_EQ(updateConfig(env, erase, {.run = [&]() -> MaybeFailure {
                                       reached = true;
                                       return std::nullopt;
                                     }}),
            std::nullopt);
  EXPECT_TRUE(reached);
  EXPECT_FALSE(hasProfile("gone"));
  EXPECT_TRUE(hasProfile("kept"));
  EXPECT_EQ(entriesOf(dir), (std::set<std::string>{".config.lock", "config.json"}));
  std::filesystem::remove_all(dir);
}

// The undo belongs to a step that took effect for a save that then did not
// happen, and to nothing else.
TEST(UpdateConfig, UndoRunsOnlyWhenTheRenameFailsAfterTheStep) {
  // The undo runs in exactly one case: the step accepted and the rename then failed.
  struct Case {
    const char* label;
    bool stepFails;
    bool renameFails;
    bool wantUndo;
  };
  const Case cases[] = {
      {"saved", false, false, false},
      {"step refused", true, false, false},
      {"rename failed after the step", false, true, true},
  };
  for (const Case& c : cases) {
    char dir[] = "/tmp/velmora-config-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    Environment env;
    env.configDir = dir;
    std::string target = std::string(dir) + "/config.json";
    bool undone = false;
    // The first callable is the step and the second the undo.
    ConfigCommitStep step{[&]() -> MaybeFailure {
                            // A directory in the file's place makes the rename fail.
                            if (c.renameFails) std::filesystem::create_directory(target);
                            // Creating the blocking directory before refusing lets a refused step
                            // also meet a failing rename, and the undo must still not run.
                            if (c.stepFails) return fail(Code::CredentialStoreError, "step refused");
                            return std::nullopt;
                          },
                          [&] { undone = true; }};
    MaybeFailure failure = updateConfig(
        env, [](Config& config) -> MaybeFailure {
          config.active = "x";
          return std::nullopt;
        },
        step);
    // Either a refused step or a failed rename makes updateConfig report failure.
    EXPECT_EQ(failure.has_value(), c.stepFails || c.renameFails) << c.label;
    EXPECT_EQ(undone, c.wantUndo) << c.label;
    // No temporary file is left behind in any case, including the failed rename.
    EXPECT_EQ(entriesOf(dir).count(".config-*"), 0u) << c.label;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
