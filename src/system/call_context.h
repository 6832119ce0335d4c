#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/http.h"
#include "platform/cancellation.h"
#include "platform/stream.h"
#include "system/config.h"
#include "system/credential_store.h"
#include "system/environment.h"
#include "system/failure.h"
#include "system/flags.h"

inline constexpr const char* kTeamMessage = "--team仅适用于用户Token，且必须为正整数ID";

// The credential of the environment and its type: VELMORA_ACCESS_TOKEN before
// VELMORA_API_KEY. An empty value means there is none.
struct EnvironmentCredential {
  std::string value;
  std::string credentialType;
};
EnvironmentCredential environmentCredential(const Environment& env);

// The profile of that name in the file, if there is one.
std::optional<Profile> storedProfile(const Config& config, const std::string& name);

// The profile with its base URL and tenant validated and in their normalised
// form; the message of a refusal is the validation's.
Result<Profile> normalisedProfile(Profile profile);

// What a front end's calls are resolved from: its flags, the run's
// environment, where the HTTP trace goes, the run's cancellation, the
// credential store and the exchange that carries the calls.
struct CallSettings {
  const Options& options;
  const Environment& env;
  platform::OutStream& traceLog;
  const platform::Cancellation& cancel;
  CredentialStore& store;
  const platform::HttpExchange& exchange;
};

// What every service call of one run needs, resolved once and handed down:
// the profile (service, tenant, credential type, team), the credential, the
// time limit of one request, the run's cancellation, the exchange that
// carries the calls and, with VELMORA_DEBUG=api, the trace of every exchange.
struct CallContext {
  Profile profile;
  std::string credential;
  std::chrono::nanoseconds timeout{};
  const platform::Cancellation* cancel = nullptr;
  const platform::HttpExchange* exchange = nullptr;
  std::optional<platform::HttpTrace> trace;
};

// The profile from the stored one, flags and environment, and its credential
// from the environment or the system store.
Result<CallContext> resolveCallContext(const CallSettings& settings);
