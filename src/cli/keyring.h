#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"

// Credential forms.
bool validToken(std::string_view text);         // personal access key
bool validSessionToken(std::string_view text);  // user session token
// Well-formed for the profile's type ("SESSION", or "PAT" or empty).
bool validCredential(const Profile& profile, std::string_view credential);

// The name of a profile's credential in the store: 64 lower-case hex digits
// over the base URL, tenant, profile name and whether the type is "SESSION".
std::string credentialID(const std::string& name, const Profile& profile);

// Errors of the credential store. Callers tell them apart by value and never
// show their texts.
enum class StoreError {
  CredentialNotFound,  // "credential not found": nothing stored, or unreadable
  Unavailable,         // "Secret Service unavailable"
};
inline constexpr StoreError errCredentialNotFound = StoreError::CredentialNotFound;
using MaybeStoreError = std::optional<StoreError>;

// Runs `secret-tool` with `args` and `input` on its standard input, within 15
// seconds; the output loses one trailing "\n".
MaybeStoreError secretTool(std::string_view input, const std::vector<std::string>& args, std::string& output);

MaybeStoreError nativeKeyringSet(const std::string& id, const std::string& credential);
// Fails only with errCredentialNotFound.
MaybeStoreError nativeKeyringGet(const std::string& id, std::string& credential);
// errCredentialNotFound when nothing is found to remove.
MaybeStoreError nativeKeyringDelete(const std::string& id);

// The store as the program uses it: bound to the native operations and never
// rebound by the program, so that tests can put another store in their place.
extern std::function<MaybeStoreError(const std::string& id, const std::string& credential)> keyringSet;
extern std::function<MaybeStoreError(const std::string& id, std::string& credential)> keyringGet;
extern std::function<MaybeStoreError(const std::string& id)> keyringDelete;
