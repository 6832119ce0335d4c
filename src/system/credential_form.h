#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "system/config.h"

// The credential types a profile names.
inline constexpr std::string_view kKeyType = "PAT";          // personal access key
inline constexpr std::string_view kSessionType = "SESSION";  // user session token

// The profile's credential type; an empty type means a personal access key.
std::string credentialType(const Profile& profile);
bool usesSession(const Profile& profile);

// The personal access key shape at the start of `text`: the vendor prefix,
// ASCII digits, "_" and 43 key characters (more may follow). The credential
// check and the redaction of printed text read the same shape with their own
// rules on the digits and on what follows.
struct AccessKeyShape {
  std::size_t digits = 0;    // how many digits stand after the prefix
  bool leadingZero = false;  // the first digit is "0"
  std::size_t length = 0;    // prefix, digits, "_" and the 43 characters
};
std::optional<AccessKeyShape> accessKeyAt(std::string_view text);

// Credential forms.
bool validAccessKey(std::string_view text);     // personal access key
bool validSessionToken(std::string_view text);  // user session token
// Well-formed for the profile's type.
bool validCredential(const Profile& profile, std::string_view credential);

// The name of a profile's credential in the store: 64 lower-case hex digits
// over the base URL, tenant, profile name and whether the type is a session.
std::string credentialId(const std::string& name, const Profile& profile);
