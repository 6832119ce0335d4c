#pragma once

#include <cstddef>
#include <string>

#include "mcp/argument_errors.h"
#include "mcp/jsonrpc.h"
#include "mcp/session.h"
#include "platform/json_value.h"
#include "system/envelope.h"
#include "system/request.h"

// Every failure a tool call ends with is shown here, whatever found it: the
// pipeline, the result budget's reading of a cursor, or the checks of the
// arguments before anything is sent. A failure stays typed until it is
// written, and is written once.

// A failure as a tool shows it: its envelope, whose error member carries the
// exit code the command line would end with and, where there is one, a hint
// that says in tool arguments what the command line's message says in flags.
struct ShownFailure {
  Envelope envelope;
  // The structured content has every member in name order, as the text block
  // reads back; a refusal of arguments keeps the order the text has.
  bool nameOrder = true;
};

// A failed call: the response's failure redacted as this server writes it
// (without html escapes), its remedy as a hint (confirm, dryRun,
// idempotencyKey, all), and the generated key, when there is one, in its meta.
ShownFailure failedCall(Response response, std::string generatedKey);

// The bytes of the text block and of the structured content, counted without
// writing them.
struct FailureSize {
  std::size_t text = 0;
  std::size_t structured = 0;
};
FailureSize failureSize(const ShownFailure& failure);

// The structured content before numbers are made safe for hosts:
// {"ok":false,"error":...,"meta":...}.
platform::json::Value failureStructure(ShownFailure failure);

// The tool result: the error line as its text block, the structured content
// where the era has it, and isError.
platform::json::Value failureResult(ShownFailure failure, const Era& era);

// The answer to arguments a call cannot take, found before anything is sent.
// Where the era wants it (Era::argumentErrorsAsResults), a tool result, so
// that the model reads it and corrects its call (a host never shows a
// protocol error to the model): INVALID_ARGUMENT with its exit code, the
// details and the hint. Older revisions get JSON-RPC -32602.
Rpc<platform::json::Value> refusalAnswer(ArgumentError error, const Era& era);
