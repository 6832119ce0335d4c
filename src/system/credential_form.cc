/*
 * Checks credential shapes against a profile's credential type and derives the id its credential
 * is stored under; an empty type counts as a personal access key throughout.
 */
#include "system/credential_form.h"

#include "system/names.h"
#include "system/settings.h"
#include "platform/digest.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kMaxSessionToken = 8192;
constexpr std::size_t kKeyCharacters = 43;
constexpr std::size_t kMaxKeyDigits = 19;

}  // namespace

std::string credentialType(const Profile& profile) {
  return profile.credentialType.empty() ? std::string(kKeyType) : profile.credentialType;
}

bool usesSession(const Profile& profile) { return profile.credentialType == kSessionType; }

std::optional<AccessKeyShape> accessKeyAt(std::string_view text) {
  std::string_view prefix = kKeyPrefix;
  if (!text.starts_with(prefix)) return std::nullopt;
  AccessKeyShape shape;
  std::size_t i = prefix.size();
  while (i < text.size() && platform::isAsciiDigit(text[i])) ++i;
  shape.digits = i - prefix.size();
  if (shape.digits == 0 || i >= text.size() || text[i] != '_') return std::nullopt;
  shape.leadingZero = text[prefix.size()] == '0';
  ++i;
  // Exactly 43 name characters are read after '_', and anything after them is left to the caller.
  // validAccessKey allows nothing more, and also requires at most 19 digits with no leading zero.
  for (std::size_t n = 0; n < kKeyCharacters; ++n, ++i) {
    if (i >= text.size() || !isNameChar(text[i])) return std::nullopt;
  }
  shape.length = i;
  return shape;
}

bool validAccessKey(std::string_view text) {
  std::optional<AccessKeyShape> shape = accessKeyAt(text);
  return shape && shape->digits <= kMaxKeyDigits && !shape->leadingZero && shape->length == text.size();
}

bool validSessionToken(std::string_view text) {
  if (text.size() > kMaxSessionToken) return false;
  // Three non-empty dot-separated runs of name characters: "a.b.c" passes, while "", "a..c",
  // ".b.c" and "a.b." fail.
  int segments = 1;
  std::size_t run = 0;
  for (char c : text) {
    if (c == '.') {
      if (run == 0) return false;
      ++segments;
      run = 0;
    } else if (isNameChar(c)) {
      ++run;
    } else {
      return false;
    }
  }
  return segments == 3 && run > 0;
}

bool validCredential(const Profile& profile, std::string_view credential) {
  std::string type = credentialType(profile);
  if (type == kSessionType) return validSessionToken(credential);
  if (type == kKeyType) return validAccessKey(credential);
  // Any type other than the two known ones accepts no credential.
  return false;
}

std::string credentialId(const std::string& name, const Profile& profile) {
  std::string material = profile.baseUrl + "\n" + profile.tenant + "\n" + name;
  // A session adds its type, so the same profile gets one id for a key and another for a session
  // token.
  if (usesSession(profile)) {
    material += '\n';
    material += kSessionType;
  }
  return platform::sha256Hex(material);
}
