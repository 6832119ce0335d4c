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
  ConfigCommitStep beforeCommit;
  Profile deleted = it->second;
  if (action == "use") {
    // A profile deleted meanwhile cannot become active.
    change = [&name](Config& latest) -> MaybeFailure {
      if (latest.profiles.count(name) == 0) return fail(Code::InvalidArgument, kNameMessage);
      latest.active = name;
      return std::nullopt;
    };
  } else if (action == "delete") {
    // The binding under the lock names the credential: a login may have
    // rebound the profile since the first read.
    change = [&name, &deleted](Config& latest) -> MaybeFailure {
      if (auto found = latest.profiles.find(name); found != latest.profiles.end()) deleted = found->second;
      latest.profiles.erase(name);
      if (latest.active == name) latest.active = "default";
      return std::nullopt;
    };
    // The credential goes only once nothing but the rename is left, so a save
    // that cannot happen never leaves the profile without it.
    beforeCommit = [&name, &deleted]() -> MaybeFailure {
      if (removeStoredCredential(name, deleted)) return std::nullopt;
      return fail(Code::CredentialStoreError, "删除凭据失败，profile已保留");
    };
  } else {
    return error(fail(Code::InvalidArgument, kConfigUsage));
  }
  if (MaybeFailure failure = updateConfig(env_, change, beforeCommit)) return error(*failure);
  json::Value data = json::Value::object();
  data.set("profile", json::Value::string(name));
  data.set("action", json::Value::string(action));
  return result(data, std::nullopt, options.output);
}
