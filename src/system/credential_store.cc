#include "system/credential_store.h"

#include <chrono>
#include <optional>

#include "platform/process.h"
#include "system/credential_form.h"

namespace {

constexpr std::chrono::seconds kSecretToolDeadline{15};

// A child's environment is readable by every process of the same user
// (/proc/<pid>/environ); the store is given credentials on its standard input
// only, never these.
const std::vector<std::string_view> kWithheldVariables = {"VELMORA_API_KEY", "VELMORA_ACCESS_TOKEN"};

std::vector<std::string> itemArgs(const char* action, const std::string& id) {
  return {action, "service", "velmora-cli", "account", id};
}

}  // namespace

Stored secretTool(std::string_view input, const std::vector<std::string>& args, std::string& output) {
  std::optional<std::string> captured = runProgram("secret-tool", args, input, kSecretToolDeadline, kWithheldVariables);
  if (!captured) return Stored::Unavailable;
  if (!captured->empty() && captured->back() == '\n') captured->pop_back();
  output = std::move(*captured);
  return Stored::Done;
}

Stored nativeKeyringSet(const std::string& id, const std::string& credential) {
  std::string ignored;
  return secretTool(credential + "\n",
                    {"store", "--label=Velmora CLI", "service", "velmora-cli", "account", id}, ignored);
}

Stored nativeKeyringGet(const std::string& id, std::string& credential) {
  std::string output;
  if (secretTool("", itemArgs("lookup", id), output) != Stored::Done || output.empty()) return Stored::NotFound;
  credential = std::move(output);
  return Stored::Done;
}

Stored nativeKeyringDelete(const std::string& id) {
  std::string ignored;
  if (Stored found = nativeKeyringGet(id, ignored); found != Stored::Done) return found;
  return secretTool("", itemArgs("clear", id), ignored);
}

std::function<Stored(const std::string&, const std::string&)> keyringSet = nativeKeyringSet;
std::function<Stored(const std::string&, std::string&)> keyringGet = nativeKeyringGet;
std::function<Stored(const std::string&)> keyringDelete = nativeKeyringDelete;

bool removeStoredCredential(const std::string& name, const Profile& profile) {
  Stored removed = keyringDelete(credentialID(name, profile));
  return removed == Stored::Done || removed == Stored::NotFound;
}
