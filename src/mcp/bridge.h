#pragma once

#include <optional>
#include <string>

#include "mcp/argument_errors.h"
#include "mcp/session.h"
#include "platform/stream.h"
#include "system/catalog.h"
#include "system/credential_store.h"
#include "system/environment.h"
#include "system/flags.h"
#include "system/input.h"
#include "system/pipeline.h"

// The call bridge: the tool arguments become what the command line's flags
// give the shared pipeline, which runs its own steps in its own order, and
// the response becomes the tool result.

// The arguments of one call, split as the command line splits its flags.
struct ToolCall {
  RunControls controls;
  PathValues path;
  json::Value body = json::Value::object();  // every other argument
  PageWatch watch;                           // how far to follow pages, for the result budget
};

// Fails when the arguments are not an object.
Result<ToolCall, ArgumentError> readArguments(const Operation& operation, const json::Value& arguments);

// What one call ended with; the key is kept when it was generated, so that
// the caller can repeat the call with it, and the credential once resolved, so
// that it is redacted from all that is shown.
struct CallOutcome {
  Response response;
  std::string generatedKey;
  std::string credential;
};

// Runs an operation; tests put a fake in its place.
class OperationRunner {
 public:
  virtual ~OperationRunner() = default;
  virtual CallOutcome run(const Operation& operation, ToolCall call, const Cancellation& cancel) = 0;
};

// The shared pipeline, with the credentials and time limit the server's own
// command line gives and the credential store. It prints nothing but the HTTP
// trace, which goes to `log`.
class PipelineRunner : public OperationRunner {
 public:
  PipelineRunner(Options serverOptions, Environment env, OutStream& log, CredentialStore& store);
  CallOutcome run(const Operation& operation, ToolCall call, const Cancellation& cancel) override;

 private:
  Options options_;
  Environment env_;
  OutStream& log_;
  CredentialStore& store_;
};

// The tool result: the command line's JSON envelope as structured content and
// as one text block; a failure carries its exit code and sets isError, and
// where its message asks for a flag of the command line, a "hint" says the
// same in tool arguments (confirm, dryRun, idempotencyKey, all). Numbers are
// shown as contentResult shows them.
json::Value toolResult(const CallOutcome& outcome, const Era& era);

// The command line's JSON envelope of a successful call, its data moved out
// of `outcome`, with the generated key and the service's incompleteness in
// its meta.
json::Value successEnvelope(CallOutcome outcome);

// The error envelope of a failed call, redacted, as the command line would
// print it, with the exit code it would end with.
std::string failureLine(const CallOutcome& outcome);
