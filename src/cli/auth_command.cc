#include "cli/app.h"
#include "cli/handlers.h"
#include "system/api_trace.h"
#include "system/call_context.h"
#include "system/catalog.h"
#include "system/config.h"
#include "system/credential_form.h"
#include "system/credential_store.h"
#include "system/request.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace {

constexpr std::size_t kMaxKeyInput = 1024;
constexpr std::size_t kMaxTokenInput = 8192;

// The profile the flags or the configuration name, and what is stored for it.
struct NamedProfile {
  std::string name;
  std::optional<Profile> stored;
};

Result<NamedProfile> namedProfile(const CommandContext& call) {
  Result<Config> config = loadConfig(call.app.env());
  if (!config.ok()) return config.failure();
  Result<std::string> name = profileName(call.options, config.value());
  if (!name.ok()) return name.failure();
  std::optional<Profile> stored = storedProfile(config.value(), name.value());
  return NamedProfile{std::move(name.value()), std::move(stored)};
}

// A flag here changes the service of a stored profile, and the stored values
// come before the environment.
Result<Profile> loginProfile(const Options& options, const Environment& env, const std::optional<Profile>& stored) {
  auto first = [](std::initializer_list<std::string> values) {
    for (const std::string& v : values) {
      if (!v.empty()) return v;
    }
    return std::string();
  };
  Profile profile;
  profile.baseUrl = first({options.value(Flag::BaseUrl), stored ? stored->baseUrl : "", configuredBaseUrl(env)});
  profile.tenant = first({options.value(Flag::Tenant), stored ? stored->tenant : "", configuredTenant(env)});
  return normalisedProfile(std::move(profile));
}

// Piped input is read to its end. A person at a terminal gets a prompt, types
// unseen, and is done at Enter.
Result<std::string> readCredentialInput(App& app, const platform::Cancellation& cancel, std::size_t limit,
                                        const char* prompt, const char* message) {
  std::string input;
  bool read = true;
  if (app.in().isTerminal()) {
    app.err().write(prompt);
    platform::LineRead end = app.in().readHiddenLine(limit + 1, input, cancel);
    if (end == platform::LineRead::Cancelled) return fail(Code::Cancelled, "凭据输入已取消");
    read = end == platform::LineRead::Done;
  } else {
    read = app.in().read(limit + 1, input);
  }
  if (!read || input.size() > limit) return fail(Code::InvalidArgument, message);
  return std::string(platform::trim(input, platform::utf8::isSpace));
}

// The credential and its type from exactly one kind of source; standard input
// wins over the environment variable of the same kind. The type and team go
// into the profile.
Result<std::string> loginCredential(App& app, const platform::Cancellation& cancel, const Options& options,
                                    Profile& profile) {
  bool keyStdin = options.given(Flag::KeyStdin);
  bool tokenStdin = options.given(Flag::TokenStdin);
  const std::string& apiKey = app.env().apiKey;
  const std::string& token = app.env().accessToken;
  if ((keyStdin && tokenStdin) || (!apiKey.empty() && !token.empty()) || (!apiKey.empty() && tokenStdin) ||
      (keyStdin && !token.empty())) {
    return fail(Code::InvalidArgument, "请选择一种凭据类型，PAT与用户Token输入不能混用");
  }
  bool session = tokenStdin || !token.empty();
  profile.credentialType = session ? kSessionType : kKeyType;
  Result<std::string> credential = session ? token : apiKey;
  profile.teamId = options.value(Flag::Team);
  if (!profile.teamId.empty() && (!session || !validTeamId(profile.teamId))) {
    return fail(Code::InvalidArgument, kTeamMessage);
  }
  if (keyStdin) {
    credential = readCredentialInput(app, cancel, kMaxKeyInput, "Personal access key (hidden): ", "无法读取有界PAT输入");
  }
  if (tokenStdin) {
    credential = readCredentialInput(app, cancel, kMaxTokenInput, "Session token (hidden): ", "无法读取有界Token输入");
  }
  if (!credential.ok()) return credential;
  if (!validCredential(profile, credential.value())) {
    return fail(Code::CredentialInvalid,
                "通过--key-stdin/VELMORA_API_KEY或--token-stdin/VELMORA_ACCESS_TOKEN提供对应凭据；不接受密码或明文Token参数");
  }
  return credential;
}

constexpr const char* kStoreUnavailable = "系统凭据库不可用；不会降级到明文文件。可使用环境变量及--no-store";

// What the store holds under `id` before a login replaces it: a credential or
// nothing. Asked before the configuration lock, so that a slow store holds up
// no other writer. A store that cannot tell refuses the login before anything
// changes, since what it held could not be put back.
Result<std::optional<std::string>> previousCredential(CredentialStore& store, const std::string& id) {
  StoreLookup found = store.get(id);
  if (found.status == Stored::Done) return std::optional<std::string>(std::move(found.value));
  if (found.status == Stored::NotFound) return std::optional<std::string>();
  Failure refused = fail(Code::CredentialStoreUnavailable, kStoreUnavailable);
  platform::json::Value details = platform::json::Value::object();
  details.set("cause", platform::json::Value::string(std::string(storeFailureCause(found.status))));
  refused.details = std::move(details);
  return refused;
}

// The refusal of a login whose change to the store was undone, naming the
// credential the profile has in the store now.
Failure namingStoredCredential(Failure refused, LeftStored left) {
  if (!refused.details) refused.details = platform::json::Value::object();
  refused.details->set("storedCredential", platform::json::Value::string(std::string(leftStoredName(left))));
  return refused;
}

}  // namespace

int authLogin(const CommandContext& call) {
  App& app = call.app;
  const Options& options = call.options;
  Result<NamedProfile> named = namedProfile(call);
  if (!named.ok()) return app.error(named.failure());
  // Plain references: the configuration update below captures the name.
  const std::string& name = named.value().name;
  const std::optional<Profile>& stored = named.value().stored;
  const platform::Cancellation& cancel = call.cancel;
  Result<Profile> resolved = loginProfile(options, app.env(), stored);
  if (!resolved.ok()) return app.error(resolved.failure());
  CallContext context;
  context.profile = std::move(resolved.value());
  context.cancel = &cancel;
  context.exchange = &app.exchange();
  Profile& profile = context.profile;
  Result<std::string> credential = loginCredential(app, cancel, options, profile);
  if (!credential.ok()) return app.error(credential.failure());
  context.credential = std::move(credential.value());
  app.redactFromNowOn(context.credential);
  if (!options.timeout().ok()) return app.error(options.timeout().failure());
  context.timeout = options.timeout().value();
  context.trace = apiTrace(app.env().debug, app.err(), context.credential);
  const Operation* check = usesSession(profile)
                               ? findOperationBy([](const OperationRules& r) { return r.loginCheck == LoginCheck::Session; })
                               : findOperationBy([](const OperationRules& r) { return r.loginCheck == LoginCheck::Key; });
  if (check == nullptr) return app.error(plainError("no operation checks this login"));
  Response answer = request(ServiceCall{*check, check->path, nullptr, ""}, context);
  if (answer.failure) return app.error(*answer.failure, answer.meta);
  bool keep = !options.given(Flag::NoStore);
  std::string id = credentialId(name, profile);
  // The credential is stored only once the new file is written, just before
  // it replaces the old one; a failed replacement puts back what was there.
  ConfigCommitStep store;
  std::optional<std::string> previous;
  std::optional<LeftStored> left;
  if (keep) {
    Result<std::optional<std::string>> found = previousCredential(app.store(), id);
    if (!found.ok()) return app.error(found.failure(), answer.meta);
    previous = std::move(found.value());
    store.run = [&]() -> MaybeFailure {
      if (app.store().set(id, context.credential) == Stored::Done) return std::nullopt;
      return fail(Code::CredentialStoreUnavailable, kStoreUnavailable);
    };
    store.undo = [&]() { left = putBackCredential(app.store(), id, previous); };
  }
  MaybeFailure saved = updateConfig(
      app.env(),
      [&](Config& latest) -> MaybeFailure {
        latest.profiles[name] = profile;
        latest.active = name;
        return std::nullopt;
      },
      store);
  if (saved) return app.error(left ? namingStoredCredential(*saved, *left) : *saved, answer.meta);
  if (stored && credentialId(name, *stored) != id && !removeStoredCredential(app.store(), name, *stored)) {
    app.err().write("旧profile的系统凭据清理失败，请在凭据库中删除旧项目\n");
  }
  platform::json::Value data = platform::json::Value::object();
  data.set("profile", platform::json::Value::string(name));
  data.set("baseUrl", platform::json::Value::string(profile.baseUrl));
  data.set("tenant", platform::json::Value::string(profile.tenant));
  data.set("persisted", platform::json::Value::boolean(keep));
  data.set("credential", std::move(answer.data));
  return app.result(data, answer.meta, options.output);
}

int authLogout(const CommandContext& call) {
  App& app = call.app;
  const Options& options = call.options;
  Result<NamedProfile> named = namedProfile(call);
  if (!named.ok()) return app.error(named.failure());
  const auto& [name, stored] = named.value();
  if (stored && !removeStoredCredential(app.store(), name, *stored)) {
    return app.error(fail(Code::CredentialStoreError, "无法删除系统凭据，请检查凭据库"));
  }
  platform::json::Value data = platform::json::Value::object();
  data.set("profile", platform::json::Value::string(name));
  data.set("localCredentialRemoved", platform::json::Value::boolean(true));
  data.set("environmentCredentialPresent",
           platform::json::Value::boolean(!environmentCredential(app.env()).value.empty()));
  data.set("note", platform::json::Value::string("仅移除本地凭据；服务器Key或用户会话未被撤销，环境变量需自行移除"));
  return app.result(data, std::nullopt, options.output);
}

int authStatus(const CommandContext& call) {
  App& app = call.app;
  const Options& options = call.options;
  Result<NamedProfile> named = namedProfile(call);
  if (!named.ok()) return app.error(named.failure());
  const auto& [name, stored] = named.value();
  std::string type = stored ? credentialType(*stored) : std::string(kKeyType);
  std::string source = "none";
  if (stored) {
    if (app.store().get(credentialId(name, *stored)).status == Stored::Done) source = "os-credential-store";
  }
  if (EnvironmentCredential env = environmentCredential(app.env()); !env.value.empty()) {
    source = "environment";
    type = env.credentialType;
  }
  platform::json::Value data = platform::json::Value::object();
  data.set("profile", platform::json::Value::string(name));
  data.set("baseUrl", platform::json::Value::string(stored ? stored->baseUrl : ""));
  data.set("tenant", platform::json::Value::string(stored ? stored->tenant : ""));
  data.set("credentialType", platform::json::Value::string(type));
  data.set("teamId", platform::json::Value::string(stored ? stored->teamId : ""));
  data.set("credentialSource", platform::json::Value::string(source));
  data.set("remoteValidated", platform::json::Value::boolean(false));
  return app.result(data, std::nullopt, options.output);
}

int authValidate(const CommandContext& call) {
  const Operation* validate =
      findOperationBy([](const OperationRules& rules) { return rules.alias == "auth validate"; });
  return runOperation(call, validate);
}
