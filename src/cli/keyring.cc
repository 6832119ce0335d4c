#include "cli/keyring.h"

#include <chrono>

#include "cli/names.h"
#include "cli/settings.h"
#include "platform/digest.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kMaxSessionToken = 8192;
constexpr std::chrono::seconds kSecretToolDeadline{15};

std::vector<std::string> itemArgs(const char* action, const std::string& id) {
  return {action, "service", "velmora-cli", "account", id};
}

}  // namespace

bool validToken(std::string_view text) {
  std::string_view prefix = kKeyPrefix;
  if (text.substr(0, prefix.size()) != prefix) return false;
  std::size_t i = prefix.size();
  std::size_t digits = i;
  while (i < text.size() && isAsciiDigit(text[i])) ++i;
  std::size_t count = i - digits;
  if (count < 1 || count > 19 || text[digits] == '0') return false;
  if (i >= text.size() || text[i] != '_') return false;
  std::string_view tail = text.substr(i + 1);
  if (tail.size() != 43) return false;
  for (char c : tail) {
    if (!isNameChar(c)) return false;
  }
  return true;
}

bool validSessionToken(std::string_view text) {
  if (text.size() > kMaxSessionToken) return false;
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
  if (profile.AuthType == "SESSION") return validSessionToken(credential);
  if (profile.AuthType.empty() || profile.AuthType == "PAT") return validToken(credential);
  return false;
}

std::string credentialID(const std::string& name, const Profile& profile) {
  std::string material = profile.BaseURL + "\n" + profile.Tenant + "\n" + name;
  if (profile.AuthType == "SESSION") material += "\nSESSION";
  return sha256Hex(material);
}

MaybeStoreError secretTool(std::string_view input, const std::vector<std::string>& args, std::string& output) {
  std::optional<std::string> captured = runProgram("secret-tool", args, input, kSecretToolDeadline);
  if (!captured) return StoreError::Unavailable;
  if (!captured->empty() && captured->back() == '\n') captured->pop_back();
  output = std::move(*captured);
  return std::nullopt;
}

MaybeStoreError nativeKeyringSet(const std::string& id, const std::string& credential) {
  std::string ignored;
  return secretTool(credential + "\n",
                    {"store", "--label=Velmora CLI", "service", "velmora-cli", "account", id}, ignored);
}

MaybeStoreError nativeKeyringGet(const std::string& id, std::string& credential) {
  std::string output;
  if (secretTool("", itemArgs("lookup", id), output) || output.empty()) return errCredentialNotFound;
  credential = std::move(output);
  return std::nullopt;
}

MaybeStoreError nativeKeyringDelete(const std::string& id) {
  std::string ignored;
  if (MaybeStoreError e = nativeKeyringGet(id, ignored)) return e;
  return secretTool("", itemArgs("clear", id), ignored);
}

std::function<MaybeStoreError(const std::string&, const std::string&)> keyringSet = nativeKeyringSet;
std::function<MaybeStoreError(const std::string&, std::string&)> keyringGet = nativeKeyringGet;
std::function<MaybeStoreError(const std::string&)> keyringDelete = nativeKeyringDelete;
