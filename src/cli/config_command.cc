#include "cli/app.h"
#include "cli/handlers.h"
#include "system/config.h"
#include "system/credential_form.h"
#include "system/credential_store.h"

namespace {

constexpr const char* kConfigUsage = "config需要list/use/delete";
constexpr const char* kNameMessage = "--name必须为已存在profile";

platform::json::Value configRows(const Config& config) {
  platform::json::Value rows = platform::json::Value::array();
  for (const auto& [name, profile] : config.profiles) {
    platform::json::Value row = platform::json::Value::object();
    row.set("name", platform::json::Value::string(name));
    row.set("baseUrl", platform::json::Value::string(profile.baseUrl));
    row.set("tenant", platform::json::Value::string(profile.tenant));
    row.set("credentialType", platform::json::Value::string(credentialType(profile)));
    row.set("teamId", platform::json::Value::string(profile.teamId));
    row.set("active", platform::json::Value::boolean(name == config.active));
    rows.push(std::move(row));
  }
  platform::json::Value data = platform::json::Value::object();
  data.set("rows", std::move(rows));
  return data;
}

// The profile --name names, as the configuration holds it now.
struct ExistingProfile {
  std::string name;
  Profile profile;
};

Result<ExistingProfile> existingProfile(const CommandContext& call) {
  Result<Config> loaded = loadConfig(call.app.env());
  if (!loaded.ok()) return loaded.failure();
  const std::map<std::string, Profile>& profiles = loaded.value().profiles;
  const std::string& name = call.options.value(Flag::Name);
  auto it = validProfileName(name) ? profiles.find(name) : profiles.end();
  if (it == profiles.end()) return fail(Code::InvalidArgument, kNameMessage);
  return ExistingProfile{name, it->second};
}

int changed(const CommandContext& call, const std::string& name, const char* action) {
  platform::json::Value data = platform::json::Value::object();
  data.set("profile", platform::json::Value::string(name));
  data.set("action", platform::json::Value::string(action));
  return call.app.result(data, std::nullopt, call.options.output);
}

}  // namespace

int configList(const CommandContext& call) {
  Result<Config> loaded = loadConfig(call.app.env());
  if (!loaded.ok()) return call.app.error(loaded.failure());
  return call.app.result(configRows(loaded.value()), std::nullopt, call.options.output);
}

int configUse(const CommandContext& call) {
  Result<ExistingProfile> existing = existingProfile(call);
  if (!existing.ok()) return call.app.error(existing.failure());
  const std::string& name = existing.value().name;
  // A profile deleted meanwhile cannot become active.
  ConfigChange change = [&name](Config& latest) -> MaybeFailure {
    if (latest.profiles.count(name) == 0) return fail(Code::InvalidArgument, kNameMessage);
    latest.active = name;
    return std::nullopt;
  };
  if (MaybeFailure failure = updateConfig(call.app.env(), change)) return call.app.error(*failure);
  return changed(call, name, "use");
}

int configDelete(const CommandContext& call) {
  App& app = call.app;
  Result<ExistingProfile> existing = existingProfile(call);
  if (!existing.ok()) return app.error(existing.failure());
  const std::string& name = existing.value().name;
  Profile& deleted = existing.value().profile;
  // Looked up before the lock, so that a slow store holds up no other
  // writer; a store that cannot be read counts as holding nothing.
  const std::string lookedUp = credentialId(name, deleted);
  StoreLookup lookup = app.store().get(lookedUp);
  const bool found = lookup.status == Stored::Done;
  const std::string credential = std::move(lookup.value);
  // The profile under the lock names the credential: a login may have
  // rebound the profile since the first read.
  ConfigChange change = [&name, &deleted](Config& latest) -> MaybeFailure {
    if (auto latestEntry = latest.profiles.find(name); latestEntry != latest.profiles.end()) {
      deleted = latestEntry->second;
    }
    latest.profiles.erase(name);
    if (latest.active == name) latest.active = "default";
    return std::nullopt;
  };
  // The credential goes only once nothing but the rename is left, so a save
  // that cannot happen never leaves the profile without it. What a rebound
  // profile's id holds was never looked up, so there a clear that fails
  // keeps the profile too.
  ConfigCommitStep clear;
  clear.run = [&]() -> MaybeFailure {
    std::string id = credentialId(name, deleted);
    if (id == lookedUp && !found) return std::nullopt;
    if (app.store().remove(id) == Stored::Done) return std::nullopt;
    return fail(Code::CredentialStoreError, "删除凭据失败，profile已保留");
  };
  clear.undo = [&]() {
    if (found && credentialId(name, deleted) == lookedUp) app.store().set(lookedUp, credential);
  };
  if (MaybeFailure failure = updateConfig(app.env(), change, clear)) return app.error(*failure);
  return changed(call, name, "delete");
}

// `config` alone or with more than one word is refused at once; one word no
// row has first as use and delete refuse (a configuration that cannot be
// read, a --name that names no profile), then as the group's usage.
int configUnknown(const CommandContext& call) {
  if (call.words.size() != 2) return call.app.error(fail(Code::InvalidArgument, kConfigUsage));
  Result<ExistingProfile> existing = existingProfile(call);
  if (!existing.ok()) return call.app.error(existing.failure());
  return call.app.error(fail(Code::InvalidArgument, kConfigUsage));
}
