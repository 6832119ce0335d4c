#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "system/config.h"

// What the credential store answered. Callers act on each answer and never
// show what the store said.
enum class Stored : unsigned char {
  Done,      // the item was stored, found or removed
  NotFound,  // a lookup found nothing stored under that id
  NotRun,    // `secret-tool` could not be started (not installed, say)
  TimedOut,  // `secret-tool` was killed at its deadline
  Failed,    // `secret-tool` failed: the Secret Service could not be reached, say
};

// The "cause" that names a failed answer in the details of a failure.
std::string_view storeFailureCause(Stored answer);

// Runs `secret-tool` with `args` and `input` on its standard input, within
// kStoreDeadline; the output loses one trailing "\n".
platform::ProgramRun secretTool(std::string_view input, const std::vector<std::string>& args);

// What a lookup found: the credential when Done.
struct StoreLookup {
  Stored status;
  std::string value;
};

// The system credential store, handed to whatever needs it: the front ends
// make the real one; tests hand in their own.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Done or a failure.
  virtual Stored set(const std::string& id, const std::string& credential) = 0;
  // Done with the credential, NotFound or a failure.
  virtual StoreLookup get(const std::string& id) = 0;
  // Clears whatever is stored under the id: Done or a failure.
  virtual Stored remove(const std::string& id) = 0;
};

// The store behind `secret-tool`. A lookup is NotFound when it exited quietly
// with a non-zero status or printed nothing, and a failure when it could not
// run, ran out of time, or said why on standard error.
class SecretToolStore : public CredentialStore {
 public:
  Stored set(const std::string& id, const std::string& credential) override;
  StoreLookup get(const std::string& id) override;
  Stored remove(const std::string& id) override;
};

// Removes a profile's stored credential: a lookup, then a clear of what it
// found. Only a credential that was found and could not be cleared is an
// error; a store that cannot be read counts as holding nothing.
bool removeStoredCredential(CredentialStore& store, const std::string& name, const Profile& profile);

// Which credential an id holds after a login stored its new one there and
// then failed: the one it held before, the new one, none, or no telling (a
// store killed at its deadline may have done what it was asked).
enum class LeftStored : std::uint8_t { Previous, New, None, Unknown };

// "previous", "new", "none" or "unknown": what the refusal of a login names
// as its "storedCredential".
std::string_view leftStoredName(LeftStored left);

// Undoes a login's store of its new credential under `id`: puts `previous`
// back, or clears the id when there was none. When that fails, the new
// credential is cleared if the store lets it be. Answers what `id` holds then.
LeftStored putBackCredential(CredentialStore& store, const std::string& id,
                              const std::optional<std::string>& previous);
