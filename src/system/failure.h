#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json_value.h"

// The exit codes the program ends with, one per class of outcome.
enum class Exit : std::uint8_t {
  Success, Local, Argument, Authentication, Permission, Conflict, Quota, Network, Partial, Cancelled, Timeout,
};

struct ExitClass {
  Exit exit;
  std::string_view word;     // as the operation help lists it
  std::string_view meaning;  // as the manual and the README describe it
};

// In the order of `Exit`, whose value is the exit code itself. Help, the
// manual and the server's instructions take their exit-code texts from here.
inline constexpr ExitClass kExitClasses[] = {
    {Exit::Success, "success", "success"},
    {Exit::Local, "local", "local failure (files, credential store, output)"},
    {Exit::Argument, "argument/unsupported",
     "invalid argument, unsupported or refused command (also CONFIRMATION_REQUIRED)"},
    {Exit::Authentication, "authentication",
     "authentication: credential missing, malformed or bound to another service"},
    {Exit::Permission, "permission", "permission: the service answered 403 or 404"},
    {Exit::Conflict, "conflict", "conflict: service state, or local changes in installed Skills"},
    {Exit::Quota, "quota", "quota"},
    {Exit::Network, "network/unknown", "network failure, invalid or unclassified response"},
    {Exit::Partial, "partial", "partial result: the data printed is incomplete"},
    {Exit::Cancelled, "cancelled", "cancelled by the user (Ctrl-C)"},
    {Exit::Timeout, "timeout", "timeout"},
};

constexpr int exitCode(Exit exit) { return static_cast<int>(exit); }

constexpr bool exitClassesInOrder() {
  for (std::size_t i = 0; i < std::size(kExitClasses); ++i) {
    if (static_cast<std::size_t>(kExitClasses[i].exit) != i) return false;
  }
  return true;
}
static_assert(exitClassesInOrder(), "kExitClasses must follow the order of Exit");

// Every failure code the program raises itself. Each has exactly one exit
// code, kept in `kFailureCodes`; codes that arrive from the service travel as
// text with an exit code taken from the HTTP status (`statusExit`).
enum class Code : std::uint8_t {
  InvalidArgument,
  UnsupportedOperation,
  ConfirmationRequired,
  CredentialInvalid,
  CredentialBindingMismatch,
  StateConflict,
  LocalModification,
  QuotaExceeded,
  NetworkError,
  InvalidResponse,
  RemoteError,
  PartialResult,
  Cancelled,
  DeadlineExceeded,
  LocalError,
  OutputError,
  CredentialStoreError,
  CredentialStoreUnavailable,
};

struct FailureCode {
  Code code;
  std::string_view text;
  Exit exit;
};

// In the order of `Code`, so that a code indexes its own entry.
inline constexpr FailureCode kFailureCodes[] = {
    {Code::InvalidArgument, "INVALID_ARGUMENT", Exit::Argument},
    {Code::UnsupportedOperation, "UNSUPPORTED_OPERATION", Exit::Argument},
    {Code::ConfirmationRequired, "CONFIRMATION_REQUIRED", Exit::Argument},
    {Code::CredentialInvalid, "CREDENTIAL_INVALID", Exit::Authentication},
    {Code::CredentialBindingMismatch, "CREDENTIAL_BINDING_MISMATCH", Exit::Authentication},
    {Code::StateConflict, "STATE_CONFLICT", Exit::Conflict},
    {Code::LocalModification, "LOCAL_MODIFICATION", Exit::Conflict},
    {Code::QuotaExceeded, "QUOTA_EXCEEDED", Exit::Quota},
    {Code::NetworkError, "NETWORK_ERROR", Exit::Network},
    {Code::InvalidResponse, "INVALID_RESPONSE", Exit::Network},
    {Code::RemoteError, "REMOTE_ERROR", Exit::Network},
    {Code::PartialResult, "PARTIAL_RESULT", Exit::Partial},
    {Code::Cancelled, "CANCELLED", Exit::Cancelled},
    {Code::DeadlineExceeded, "DEADLINE_EXCEEDED", Exit::Timeout},
    {Code::LocalError, "LOCAL_ERROR", Exit::Local},
    {Code::OutputError, "OUTPUT_ERROR", Exit::Local},
    {Code::CredentialStoreError, "CREDENTIAL_STORE_ERROR", Exit::Local},
    {Code::CredentialStoreUnavailable, "CREDENTIAL_STORE_UNAVAILABLE", Exit::Local},
};

constexpr const FailureCode& failureCode(Code code) { return kFailureCodes[static_cast<std::size_t>(code)]; }

constexpr bool failureCodesInOrder() {
  for (std::size_t i = 0; i < std::size(kFailureCodes); ++i) {
    if (static_cast<std::size_t>(kFailureCodes[i].code) != i) return false;
  }
  return true;
}
static_assert(failureCodesInOrder(), "kFailureCodes must follow the order of Code");

// The exit code of a service answer by its HTTP status; a status not listed
// is `Exit::Network`.
struct StatusExit {
  long status;
  Exit exit;
};
inline constexpr StatusExit kStatusExits[] = {
    {400, Exit::Argument}, {405, Exit::Argument}, {413, Exit::Argument}, {415, Exit::Argument},
    {422, Exit::Argument}, {401, Exit::Authentication}, {403, Exit::Permission}, {404, Exit::Permission},
    {409, Exit::Conflict}, {429, Exit::Quota}, {408, Exit::Timeout}, {504, Exit::Timeout},
};
Exit statusExit(long status);

// What the caller must do before the same call can succeed, named where the
// failure is made. Each front end says it in its own words: the command
// line's message names its flags, velmora-mcp's hint the tool arguments.
enum class Remedy : std::uint8_t {
  None,
  Confirm,          // confirm a call that revokes or deletes
  NoAllPages,       // leave out following all pages
  NoDryRun,         // leave out the dry run
  NoId,             // leave out the id
  PassId,           // give a valid id
  PassTable,        // give a valid table id
  LogIn,            // give the program a credential
  CheckThenRepeat,  // read back whether the write happened; repeat it only if not, with its key
};

// Every way a command can fail, travelling up to the one error writer. This
// is the one error shape of the system and its front ends: a step returns
// `MaybeFailure` (nothing on success) or a `Result<T>` (a value or the failure
// in its place), and its caller passes the failure on or shows it. The one
// exception that may still travel is an allocation failure (std::bad_alloc,
// or std::length_error from a JSON text past 4 GiB): `guarded` catches it, at
// the entry of one command or one message, and nowhere else.
struct Failure {
  std::string code;
  std::string message;
  std::optional<platform::json::Value> details;
  int exit = 1;
  // A plain error from below the system layer (file system, store, bundle):
  // its text is for the program only and is reported as "LOCAL_ERROR".
  bool plain = false;
  Remedy remedy = Remedy::None;
};

using MaybeFailure = std::optional<Failure>;

// A value, or the failure that stands in its place: for steps that make
// something, so that nothing comes back through out-parameters. A layer with
// an error type of its own names it as `Error` (velmora-mcp's protocol errors).
template <class T, class Error = Failure>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error failure) : state_(std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const Error& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

Failure fail(Code code, std::string message, Remedy remedy = Remedy::None);

// A failure whose exit code comes from the HTTP status of the service's
// answer, with a code of the table or one the service sent.
Failure answerFailure(std::string code, Exit exit, std::string message);

// A plain error carrying an internal text.
Failure plainError(std::string text);

// Why a local step failed, as the details of its LOCAL_ERROR name it.
enum class LocalCause : std::uint8_t { LockBusy, NoSpace, ReadOnly, Permission, ConfigInvalid, ConfigTooLarge, Other };

// A plain error whose details say why ("cause") and, when `path` is not
// empty, which file ("path").
Failure localFailure(LocalCause cause, const std::string& path, std::string text);

// The cause a system error number stands for.
LocalCause causeOfError(int number);

// Runs one command or one message; whatever escapes it (an allocation failure
// above all) becomes `onEscape()`, so that the process never ends on it.
template <class Step, class OnEscape>
auto guarded(Step&& step, OnEscape&& onEscape) -> decltype(step()) {
  try {
    return step();
  } catch (...) {
    return onEscape();
  }
}
