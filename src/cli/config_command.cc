#include "cli/app.h"
#include "system/config.h"
#include "system/credential_form.h"
#include "system/credential_store.h"

namespace {

constexpr const char* kConfigUsage = "config需要list/use/delete";
constexpr const char* kNameMessage = "--name必须为已存在profile";

json::Value configRows(const Config& config) {
  json::Value rows = json::Value::array();
  for (const auto& [name, profile] : config.profiles) {
    json::Value row = json::Value::object();
    row.set("name", json::Value::string(name));
    row.set("baseUrl", json::Value::string(profile.baseUrl));
    row.set("tenant", json::Value::string(profile.tenant));
    row.set("credentialType", json::Value::string(credentialType(profile)));
    row.set("teamId", json::Value::string(profile.teamId));
    row.set("active", json::Value::boolean(name == config.active));
    rows.push(std::move(row));
  }
  json::Value data = json::Value::object();
  data.set("rows", std::move(rows));
  return data;
}

}  // namespace

int App::config(const Words& words, const Options& options) {
  if (words.size() != 1) return error(fail(Code::InvalidArgument, kConfigUsage));
  Result<Config> loaded = loadConfig(env_);
  if (!loaded.ok()) return error(loaded.failure());
  Config& config = loaded.value();
  const std::string& action = words[0];
  if (action == "list") return result(configRows(config), std::nullopt, options.output);
  const std::string& name = options.value(Flag::Name);
  auto it = validProfileName(name) ? config.profiles.find(name) : config.profiles.end();
  if (it == config.profiles.end()) return error(fail(Code::InvalidArgument, kNameMessage));
  ConfigChange change;
  ConfigCommitStep clear;
  Profile deleted = it->second;
  std::string lookedUp;
  std::string credential;
  bool found = false;
  if (action == "use") {
    // A profile deleted meanwhile cannot become active.
    change = [&name](Config& latest) -> MaybeFailure {
      if (latest.profiles.count(name) == 0) return fail(Code::InvalidArgument, kNameMessage);
      latest.active = name;
      return std::nullopt;
    };
  } else if (action == "delete") {
    // Looked up before the lock, so that a slow store holds up no other
    // writer; a store that cannot be read counts as holding nothing.
    lookedUp = credentialID(name, deleted);
    StoreLookup lookup = store_.get(lookedUp);
    found = lookup.status == Stored::Done;
    credential = std::move(lookup.value);
    // The binding under the lock names the credential: a login may have
    // rebound the profile since the first read.
    change = [&name, &deleted](Config& latest) -> MaybeFailure {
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
    clear.run = [&]() -> MaybeFailure {
      std::string id = credentialID(name, deleted);
      if (id == lookedUp && !found) return std::nullopt;
      if (store_.remove(id) == Stored::Done) return std::nullopt;
      return fail(Code::CredentialStoreError, "删除凭据失败，profile已保留");
    };
    clear.undo = [&]() {
      if (found && credentialID(name, deleted) == lookedUp) store_.set(lookedUp, credential);
    };
  } else {
    return error(fail(Code::InvalidArgument, kConfigUsage));
  }
  if (MaybeFailure failure = updateConfig(env_, change, clear)) return error(*failure);
  json::Value data = json::Value::object();
  data.set("profile", json::Value::string(name));
  data.set("action", json::Value::string(action));
  return result(data, std::nullopt, options.output);
}
