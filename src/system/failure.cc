/*
 * Builds `Failure` values: `fail` takes code text and exit code from `kFailureCodes`, `plainError`
 * marks a LOCAL_ERROR as internal, and `localFailure` adds a details object naming a cause and
 * optionally a path. `statusExit` maps an HTTP status to an exit class, and `causeOfError` an
 * errno value to a local cause.
 */
#include "system/failure.h"

#include <cerrno>

Failure fail(Code code, std::string message, Remedy remedy) {
  const FailureCode& entry = failureCode(code);
  // The code's text and exit class come from its table entry, indexed directly by the enum's
  // value.
  Failure f = answerFailure(std::string(entry.text), entry.exit, std::move(message));
  f.remedy = remedy;
  return f;
}

Failure answerFailure(std::string code, Exit exit, std::string message) {
  Failure f;
  f.exit = exitCode(exit);
  f.code = std::move(code);
  f.message = std::move(message);
  return f;
}

Failure plainError(std::string text) {
  Failure f = fail(Code::LocalError, std::move(text));
  // Marked plain so that `shownFailure` replaces its internal text before users see it.
  f.plain = true;
  return f;
}


Exit statusExit(long status) {
  // A linear scan of the status table; any status not listed, such as 500, falls to
  // `Exit::Network`.
  for (const StatusExit& entry : kStatusExits) {
    if (entry.status == status) return entry.exit;
  }
  return Exit::Network;
}

namespace {

const char* causeName(LocalCause cause) {
  switch (cause) {
    case LocalCause::LockBusy: return "lock_busy";
    case LocalCause::NoSpace: return "no_space";
    case LocalCause::ReadOnly: return "read_only";
    case LocalCause::Permission: return "permission";
    case LocalCause::ConfigInvalid: return "config_invalid";
    case LocalCause::ConfigTooLarge: return "config_too_large";
    case LocalCause::Other: return "other";
  }
  // Reached only for a value outside the enum's named members.
  return "other";
}

}  // namespace

Failure localFailure(LocalCause cause, const std::string& path, std::string text) {
  Failure f = plainError(std::move(text));
  platform::json::Value details = platform::json::Value::object();
  details.set("cause", platform::json::Value::string(causeName(cause)));
  // An empty path adds no "path" member, leaving details with "cause" alone.
  if (!path.empty()) details.set("path", platform::json::Value::string(path));
  f.details = std::move(details);
  return f;
}

LocalCause causeOfError(int number) {
  switch (number) {
    // Both out-of-space and over-quota errors count as no space.
    case ENOSPC: case EDQUOT: return LocalCause::NoSpace;
    case EROFS: return LocalCause::ReadOnly;
    case EACCES: case EPERM: return LocalCause::Permission;
    default: return LocalCause::Other;
  }
}
