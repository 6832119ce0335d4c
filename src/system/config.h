#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "system/environment.h"
#include "system/failure.h"
#include "system/flags.h"

// A named profile: the service and tenant, the credential type and the team.
struct Profile {
  std::string baseUrl;
  std::string tenant;
  std::string credentialType;  // see system/credential_form.h; empty for a key
  std::string teamId;
};

// The configuration file: the active profile's name and every profile. It
// never holds a credential.
struct Config {
  std::string active = "default";
  std::map<std::string, Profile> profiles;
};

// Where config.json is; a plain error when no configuration directory can be
// found.
Result<std::string> configPath(const Environment& env);

// The configuration, or the defaults when there is no file. A file that is not
// a private regular file of at most 1 MiB holding a configuration is refused
// with a plain error; `config` must not be used then.
Result<Config> loadConfig(const Environment& env);

// One change of the configuration, made to the file as it is when the change's
// turn comes. A failure it returns leaves the file as it was.
using ConfigChange = std::function<MaybeFailure(Config&)>;

// Something that must happen together with a save: `run` once the new file is
// written and synced but before it replaces the old one (whatever would stop
// the save has failed by then); a failure it returns leaves the file as it
// was. `undo`, when given, runs when `run` succeeded but the replacement then
// failed, still under the lock, so that no other writer comes between.
struct ConfigCommitStep {
  std::function<MaybeFailure()> run = nullptr;
  std::function<void()> undo = nullptr;
};

// Read, change and save, serialised between processes by an advisory lock on
// ".config.lock" beside the file, so that concurrent commands never undo each
// other's changes. The wait for the lock outlasts the longest a holder may
// keep it (a write, a commit step of one credential-store call of up to
// kStoreDeadline, and an undo of two); a holder past that is stuck. The holder first
// removes the temporary files of writers that died, then reads the file again
// and replaces it whole by rename; on failure the old file stays as it was and
// no temporary file is left. Readers take no lock. Errors other than the
// change's and the step's are plain.
MaybeFailure updateConfig(const Environment& env, const ConfigChange& change, const ConfigCommitStep& step = {});

// 1-64 characters of A-Z a-z 0-9 '_' '-'.
bool validProfileName(std::string_view name);

// 1-19 decimal digits, the first of them 1-9.
bool validTeamId(std::string_view team);

// --profile, else the active name, else "default"; a name of another form is
// an "INVALID_ARGUMENT" failure.
Result<std::string> profileName(const Options& options, const Config& config);

// Checks and normalises a base URL and a tenant (type and team empty). A
// refusal is "INVALID_ARGUMENT" with the reason as its message.
Result<Profile> validatedProfile(const std::string& baseUrl, const std::string& tenant);

// VELMORA_API_URL, else the built-in base URL (not validated).
std::string configuredBaseUrl(const Environment& env);

// VELMORA_TENANT, else the built-in tenant.
std::string configuredTenant(const Environment& env);

// Same base URL and tenant text; type and team are not compared.
bool sameService(const Profile& a, const Profile& b);
