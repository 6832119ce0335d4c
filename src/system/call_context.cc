#include "system/call_context.h"

#include "system/api_trace.h"
#include "system/credential_form.h"

EnvironmentCredential environmentCredential(const Environment& env) {
  if (!env.accessToken.empty()) return {env.accessToken, std::string(kSessionType)};
  return {env.apiKey, std::string(kKeyType)};
}

std::optional<Profile> storedProfile(const Config& config, const std::string& name) {
  auto it = config.profiles.find(name);
  if (it == config.profiles.end()) return std::nullopt;
  return it->second;
}

Result<Profile> normalisedProfile(Profile profile) {
  Result<Profile> valid = validatedProfile(profile.baseUrl, profile.tenant);
  if (!valid.ok()) return valid.failure();
  profile.baseUrl = valid.value().baseUrl;
  profile.tenant = valid.value().tenant;
  return profile;
}

namespace {

// An environment credential must suit the profile it is used with: its type,
// and the service that VELMORA_API_URL and VELMORA_TENANT name.
MaybeFailure checkEnvironment(const Environment& env, bool stored, const Profile& profile) {
  EnvironmentCredential credential = environmentCredential(env);
  if (credential.value.empty()) return std::nullopt;
  if (stored && credentialType(profile) != credential.credentialType) {
    return fail(Code::CredentialBindingMismatch, "凭据类型与profile不匹配；请使用独立profile重新导入");
  }
  if (env.apiUrl.empty() && env.tenant.empty()) return std::nullopt;
  Result<Profile> named = validatedProfile(env.apiUrl.empty() ? profile.baseUrl : env.apiUrl,
                                           env.tenant.empty() ? profile.tenant : env.tenant);
  if (!named.ok() || !sameService(named.value(), profile)) {
    return fail(Code::CredentialBindingMismatch, "环境凭据与profile服务绑定不一致");
  }
  return std::nullopt;
}

// --base-url and --tenant may repeat the profile's service, never change it.
MaybeFailure checkFlags(const Options& options, const Profile& profile) {
  std::string url = options.given(Flag::BaseUrl) ? options.value(Flag::BaseUrl) : profile.baseUrl;
  std::string tenant = options.given(Flag::Tenant) ? options.value(Flag::Tenant) : profile.tenant;
  Result<Profile> named = validatedProfile(url, tenant);
  if (!named.ok()) return named.failure();
  if (!sameService(named.value(), profile)) {
    return fail(Code::CredentialBindingMismatch, "当前凭据绑定的服务地址或租户不匹配；请在新profile重新登录");
  }
  return std::nullopt;
}

// A stored profile is the file's; a new one is made from
// flags, environment and built-in defaults.
Result<Profile> resolveProfile(const Options& options, const Environment& env, const std::optional<Profile>& stored) {
  Profile profile = stored.value_or(Profile{});
  if (!env.apiKey.empty() && !env.accessToken.empty()) {
    return fail(Code::InvalidArgument, "VELMORA_API_KEY与VELMORA_ACCESS_TOKEN不能同时设置");
  }
  if (!stored) {
    profile.baseUrl = options.given(Flag::BaseUrl) ? options.value(Flag::BaseUrl) : configuredBaseUrl(env);
    profile.tenant = options.given(Flag::Tenant) ? options.value(Flag::Tenant) : configuredTenant(env);
  }
  Result<Profile> normalised = normalisedProfile(std::move(profile));
  if (!normalised.ok()) return normalised.failure();
  if (MaybeFailure failure = checkEnvironment(env, stored.has_value(), normalised.value())) return *failure;
  if (MaybeFailure failure = checkFlags(options, normalised.value())) return *failure;
  // An environment credential's type is the profile's for this call.
  EnvironmentCredential credential = environmentCredential(env);
  if (!credential.value.empty()) normalised.value().credentialType = credential.credentialType;
  return normalised;
}

}  // namespace

Result<CallContext> resolveCallContext(const CallSettings& settings) {
  const Options& options = settings.options;
  const Environment& env = settings.env;
  Result<Config> config = loadConfig(env);
  if (!config.ok()) return config.failure();
  Result<std::string> name = profileName(options, config.value());
  if (!name.ok()) return name.failure();
  Result<Profile> resolved = resolveProfile(options, env, storedProfile(config.value(), name.value()));
  if (!resolved.ok()) return resolved.failure();
  CallContext context;
  context.profile = std::move(resolved.value());
  context.cancel = &settings.cancel;
  context.exchange = &settings.exchange;
  context.credential = environmentCredential(env).value;
  if (context.credential.empty()) {
    StoreLookup stored = settings.store.get(credentialId(name.value(), context.profile));
    if (stored.status != Stored::Done) {
      return fail(Code::CredentialInvalid, "系统凭据库中没有可用登录，请auth login或使用受绑定环境变量", Remedy::LogIn);
    }
    context.credential = std::move(stored.value);
  }
  if (!validCredential(context.profile, context.credential)) {
    return fail(Code::CredentialInvalid, "凭据格式或类型无效");
  }
  if (options.given(Flag::Team)) context.profile.teamId = options.value(Flag::Team);
  if (!context.profile.teamId.empty() && (!usesSession(context.profile) || !validTeamId(context.profile.teamId))) {
    return fail(Code::InvalidArgument, kTeamMessage);
  }
  if (!options.timeout().ok()) return options.timeout().failure();
  context.timeout = options.timeout().value();
  context.trace = apiTrace(env.debug, settings.traceLog, context.credential);
  return context;
}
