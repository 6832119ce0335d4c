#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "mcp/argument_errors.h"
#include "mcp/failure_result.h"
#include "mcp/session.h"
#include "platform/http.h"
#include "platform/json_writer.h"
#include "platform/stream.h"
#include "system/answer_reader.h"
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
  platform::json::Value body = platform::json::Value::object();  // every other argument
  PageWatch watch;                           // how far to follow pages, for the result budget
};

// Fails when the arguments are not an object.
Result<ToolCall, ArgumentError> readArguments(const Operation& operation, const platform::json::Value& arguments);

// What one call ended with; the key is kept when it was generated, so that
// the caller can repeat the call with it.
struct CallOutcome {
  Response response;
  std::string generatedKey;
};

// Runs an operation; tests put a fake in its place.
class OperationRunner {
 public:
  virtual ~OperationRunner() = default;
  virtual CallOutcome run(const Operation& operation, ToolCall call, const platform::Cancellation& cancel) = 0;
};

// The shared pipeline, with the credentials and time limit the server's own
// command line gives, the credential store and the exchange that carries the
// calls. It prints nothing but the HTTP trace, which goes to `log`.
class PipelineRunner : public OperationRunner {
 public:
  PipelineRunner(Options serverOptions, Environment env, platform::OutStream& log, CredentialStore& store,
                 const platform::HttpExchange& exchange);
  CallOutcome run(const Operation& operation, ToolCall call, const platform::Cancellation& cancel) override;

 private:
  Options options_;
  Environment env_;
  platform::OutStream& log_;
  CredentialStore& store_;
  const platform::HttpExchange& exchange_;
};

// A listing's rows as the result budget takes them: apart from the data they
// came in, whose "rows" stays in its place, empty, until the rows are put
// back or a part of them shown; with what the budget needs to know of them.
struct ShownRows {
  platform::json::Value rows = platform::json::Value::array();  // past those shown before
  platform::json::Value serviceNext;  // the service's nextCursor, or null
  std::size_t pageRows = 0;           // the rows of the one page read, those shown before included
  bool letGo = false;                 // rows past these were read and let go
  // Every row past those shown before, as it came, when the rows read as
  // they arrived are for a file that keeps the whole result.
  std::shared_ptr<const HeldRows> held;
};

// A call's outcome as a tool shows it: a result's envelope, redacted as this
// server writes it (without html escapes), with the generated key in its meta,
// which also carries the service's incompleteness; or its failure, kept typed
// until it is written.
struct ShownCall {
  // The structured content of a result before numbers are made safe for
  // hosts: {"ok","data","meta"}.
  platform::json::Value envelope;
  platform::json::Value printedMeta;  // a result's meta as the command line prints it, without the server's members
  std::optional<ShownRows> listing;   // a listing's rows, apart from the envelope
  std::optional<ShownFailure> failure;
};

// `listingSkip` is set for a listing whose first rows an earlier result
// showed: its rows are taken apart, past those, when its data has them.
ShownCall showCall(CallOutcome outcome, std::optional<std::size_t> listingSkip = std::nullopt);

// The tool result of a call shown whole: its envelope as structured content
// and as one text block; a failure sets isError. Numbers are shown as
// contentResult shows them.
platform::json::Value wholeResult(ShownCall shown, const Era& era);

// The call written whole, as --result-dir keeps it: a result's envelope as
// the command line prints it, its rows those held when they were, or a
// failure's error line. `rowCount`, when given, stands for the count of rows
// its data and meta give, for a file that holds only part of a listing.
bool writeWhole(const ShownCall& shown, std::optional<std::size_t> rowCount, const platform::json::Emit& emit);

// The tool result of a call, shown whole.
platform::json::Value toolResult(CallOutcome outcome, const Era& era);
