#pragma once

#include <optional>
#include <string>

#include "platform/json_value.h"
#include "system/answer_reader.h"
#include "system/call_context.h"
#include "system/catalog.h"
#include "system/failure.h"

// One exchange with the service: the operation, its path with the values in
// place, the body (none for a bare call) and the idempotency key (or empty).
struct ServiceCall {
  const Operation& operation;
  const std::string& path;
  const platform::json::Value* body = nullptr;
  std::string idempotencyKey;
  // Set to read a listing's answer as it arrives and keep only these rows;
  // not while the exchange is traced, since the trace shows the body.
  const RowKeep* keepRows = nullptr;
};

// The outcome of one service call or one whole operation run: the data on
// success, the failure otherwise, and the meta gathered in both cases.
struct Response {
  platform::json::Value data;
  std::optional<platform::json::Value> meta;
  MaybeFailure failure;
  // The credential the call was sent with: the envelope redacts it from all
  // that is shown of the response.
  std::string credential;
  // True when `request` has taken the credential out of `data` already, so
  // that the data is not searched again.
  bool dataRedacted = false;
  // What became of the rows, when the answer was read keeping only some.
  std::optional<RowsRead> rowsRead;
};

// Sends one call within the context's time limit and reads the service's
// answer envelope. The credential is redacted from all that comes back.
Response request(const ServiceCall& call, const CallContext& context);
