#include "system/failure.h"

Failure fail(Code code, std::string message) {
  const FailureCode& entry = failureCode(code);
  return answerFailure(std::string(entry.text), entry.exit, std::move(message));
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
  f.plain = true;
  return f;
}


Exit statusExit(long status) {
  for (const StatusExit& entry : kStatusExits) {
    if (entry.status == status) return entry.exit;
  }
  return Exit::Network;
}
