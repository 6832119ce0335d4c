#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/json_value.h"
#include "platform/json_writer.h"
#include "system/failure.h"
#include "system/request.h"

// The envelopes results and failures are shown in: one value for every front
// end, made once from what a run ended with and redacted there of the run's
// credential. The front ends only write it.

struct Envelope {
  platform::json::Value data;   // a result's data; null when it has none, and for a failure
  // A result's data kept as the text it came in, `data` staying null.
  std::shared_ptr<const AnswerText> dataText;
  platform::json::Value error;  // a failure's code, message and details if any; null for a result
  platform::json::Value meta;   // null for a failure that has none
  // Of a failure: the exit code it ends with and what it asks of the caller.
  int exit = 0;
  Remedy remedy = Remedy::None;
  // How a failure is written: its redaction looked for credential shapes in
  // that text.
  platform::json::Style style = platform::json::Style::CompactHtml;

  bool failed() const { return !error.isNull(); }
};

// A result: `data` (or `dataText`) with its meta (the given meta, the client
// version and the completeness members repeated from an object result), both
// redacted of `credential`; the data is not searched again when `dataRedacted`.
Envelope resultEnvelope(platform::json::Value data, std::optional<platform::json::Value> meta,
                        const std::string& credential, bool dataRedacted,
                        std::shared_ptr<const AnswerText> dataText = nullptr);

// A failure as users see it (a plain error becomes "LOCAL_ERROR"), with its
// meta; every string is redacted of `credential` and of anything shaped like
// a credential where it stands written in `style`.
Envelope failureEnvelope(Failure failure, std::optional<platform::json::Value> meta, const std::string& credential,
                         platform::json::Style style);

// A response's envelope: its failure written in `failureStyle`, else its result.
Envelope responseEnvelope(Response response, platform::json::Style failureStyle);

// A failure's envelope as written, without meta and not redacted: for a
// refusal that shows only what the program wrote and what its caller passed.
Envelope unredactedEnvelope(Failure failure, platform::json::Style style);

// The error line: {"ok":false,"error":...,"meta":...} of a failure envelope in
// its style, without the final newline; written in pieces, or made whole.
bool writeErrorLine(const Envelope& failure, const platform::json::Emit& emit);
std::string errorLine(const Envelope& failure);

// Writes {"ok":true,"data":...,"meta":...} and a newline, as the command line
// prints a result, the data in pieces as it is written, so that a listing of
// many megabytes is never held twice; a null `data` is left out.
bool writeResultEnvelope(const platform::json::Value& data, const platform::json::Value& meta,
                         const platform::json::Emit& emit);
// The same of data kept as text, written from the text.
bool writeResultEnvelope(const AnswerText& data, const platform::json::Value& meta, const platform::json::Emit& emit);
