#pragma once

#include <optional>
#include <string>

#include "system/failure.h"
#include "platform/json_value.h"
#include "platform/json_writer.h"

// The envelopes results and failures are shown in, as values, for every front
// end that shows them.

// The failure as users see it: a plain error becomes "LOCAL_ERROR".
Failure shownFailure(const Failure& failure);

// The error member of a shown failure: code, message and the details if any.
json::Value errorBody(const Failure& shown);

// {"ok":false,"error":...,"meta":...} of a shown failure, before redaction.
json::Value errorEnvelope(const Failure& shown, const std::optional<json::Value>& meta);

// The error line as it is shown: the compact envelope of the shown failure,
// with "<", ">" and "&" escaped and the credential and anything shaped like
// one redacted, without the final newline.
std::string errorLine(const Failure& failure, const std::optional<json::Value>& meta, const std::string& credential);

// The meta beside a result: the given meta, the client version and the
// completeness members repeated from an object result.
json::Value resultMeta(const json::Value& data, std::optional<json::Value> meta);

// Writes {"ok":true,"data":...,"meta":...} and a newline, as the command line
// prints a result, the data in pieces as it is written, so that a listing of
// many megabytes is never held twice; a null `data` is left out.
bool writeResultEnvelope(const json::Value& data, const json::Value& meta, const json::Emit& emit);
