#include "system/credential_store.h"

#include "system/credential_form.h"
#include "system/settings.h"

namespace {

// A child's environment is readable by every process of the same user
// (/proc/<pid>/environ); the store is given credentials on its standard input
// only, never these.
const std::vector<std::string_view> kWithheldVariables = {"VELMORA_API_KEY", "VELMORA_ACCESS_TOKEN"};

std::vector<std::string> itemArgs(const char* action, const std::string& id) {
  return {action, "service", "velmora-cli", "account", id};
}

Stored answerOf(const platform::ProgramRun& run) {
  switch (run.end) {
    case platform::ProgramRun::End::Exited: return run.status == 0 ? Stored::Done : Stored::Failed;
    case platform::ProgramRun::End::NotStarted: return Stored::NotRun;
    case platform::ProgramRun::End::Deadline: return Stored::TimedOut;
    case platform::ProgramRun::End::Broken: return Stored::Failed;
  }
  return Stored::Failed;
}

}  // namespace

std::string_view storeFailureCause(Stored answer) {
  switch (answer) {
    case Stored::NotRun: return "not_run";
    case Stored::TimedOut: return "timeout";
    case Stored::Done:
    case Stored::NotFound:
    case Stored::Failed: break;
  }
  return "failed";
}

platform::ProgramRun secretTool(std::string_view input, const std::vector<std::string>& args) {
  platform::ProgramRun run = platform::runProgram("secret-tool", args, input, kStoreDeadline, kWithheldVariables);
  if (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
  return run;
}

Stored SecretToolStore::set(const std::string& id, const std::string& credential) {
  return answerOf(secretTool(credential + "\n",
                             {"store", "--label=Velmora CLI", "service", "velmora-cli", "account", id}));
}

// `secret-tool lookup` ends with status 1 and says nothing when no item
// matches, and says why when it cannot ask the Secret Service.
StoreLookup SecretToolStore::get(const std::string& id) {
  platform::ProgramRun run = secretTool("", itemArgs("lookup", id));
  bool quietMiss = run.end == platform::ProgramRun::End::Exited && run.status != 0 && !run.wroteError;
  bool emptyHit = run.end == platform::ProgramRun::End::Exited && run.status == 0 && run.output.empty();
  if (quietMiss || emptyHit) return {Stored::NotFound, {}};
  if (Stored answer = answerOf(run); answer != Stored::Done) return {answer, {}};
  return {Stored::Done, std::move(run.output)};
}

Stored SecretToolStore::remove(const std::string& id) { return answerOf(secretTool("", itemArgs("clear", id))); }

bool removeStoredCredential(CredentialStore& store, const std::string& name, const Profile& profile) {
  std::string id = credentialId(name, profile);
  if (store.get(id).status != Stored::Done) return true;
  return store.remove(id) == Stored::Done;
}

std::string_view leftStoredName(LeftStored left) {
  switch (left) {
    case LeftStored::Previous: return "previous";
    case LeftStored::New: return "new";
    case LeftStored::None: return "none";
    case LeftStored::Unknown: break;
  }
  return "unknown";
}

LeftStored putBackCredential(CredentialStore& store, const std::string& id,
                              const std::optional<std::string>& previous) {
  Stored back = previous ? store.set(id, *previous) : store.remove(id);
  if (back == Stored::Done) return previous ? LeftStored::Previous : LeftStored::None;
  // Without the previous credential the profile is better off with none than
  // with the one its configuration does not name.
  Stored cleared = previous ? store.remove(id) : back;
  if (cleared == Stored::Done) return LeftStored::None;
  if (back == Stored::TimedOut || cleared == Stored::TimedOut) return LeftStored::Unknown;
  return LeftStored::New;
}
