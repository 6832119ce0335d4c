#pragma once

#include <optional>
#include <string>

#include "platform/json_value.h"
#include "system/call_context.h"
#include "system/catalog.h"
#include "system/failure.h"

// One exchange with the service: the operation, its path with the values in
// place, the body (none for a bare call) and the idempotency key (or empty).
struct ServiceCall {
  const Operation& operation;
  const std::string& path;
  const json::Value* body = nullptr;
  std::string idempotencyKey;
};

// The outcome of one service call or one whole operation run: the data on
// success, the failure otherwise, and the meta gathered in both cases.
struct Response {
  json::Value data;
  std::optional<json::Value> meta;
  MaybeFailure failure;
  // The credential that `request` already redacted everywhere in `data`, so
  // that writing the data need not search it again.
  std::string redactedFor;
};

// Sends one call within the context's time limit and reads the service's
// answer envelope. The credential is redacted from all that comes back.
Response request(const ServiceCall& call, const CallContext& context);
