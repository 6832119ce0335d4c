#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cli/app.h"
#include "cli/failure.h"

// A named service binding.
struct Profile {
  std::string BaseURL;
  std::string Tenant;
  std::string AuthType;  // "PAT", "SESSION", or empty for "PAT"
  std::string TeamID;
};

// The configuration file: the active profile's name and every profile. It
// never holds a credential.
struct Config {
  std::string Active = "default";
  std::map<std::string, Profile> Profiles;
};

// Where config.json is; a plain error when no configuration directory can be
// found.
MaybeFailure configPath(std::string& path);

// The configuration, or the defaults when there is no file. A file that is not
// a private regular file of at most 1 MiB holding a configuration is refused
// with a plain error; `config` must not be used then.
MaybeFailure loadConfig(Config& config);

// Replaces the whole file by rename; on failure the old file stays as it was
// and no temporary file is left. Errors are plain.
MaybeFailure saveConfig(const Config& config);

// 1-64 characters of A-Z a-z 0-9 '_' '-'.
bool validProfileName(std::string_view name);

// 1-19 decimal digits, the first of them 1-9.
bool validTeamID(std::string_view team);

// --profile, else the active name, else "default"; a name of another form is
// an "INVALID_ARGUMENT" failure.
MaybeFailure profileName(const Options& options, const Config& config, std::string& name);

// Checks and normalises a base URL and a tenant into `out` (type and team
// empty). On refusal, returns the user-facing reason; callers choose the code.
std::optional<std::string> validatedProfile(const std::string& baseURL, const std::string& tenant, Profile& out);

// The value of an environment variable, "" when it is not set.
std::string environmentValue(const char* name);

// VELMORA_API_URL, else the built-in base URL (not validated).
std::string configuredBaseURL();

// VELMORA_TENANT, else the built-in tenant.
std::string configuredTenant();

// Same base URL and tenant text; type and team are not compared.
bool sameService(const Profile& a, const Profile& b);
