#pragma once

#include <string>
#include <string_view>

#include "mcp/jsonrpc.h"
#include "mcp/session.h"
#include "platform/json_value.h"

// Tool arguments a call cannot take, found before anything is sent. Where
// the era wants it (Era::argumentErrorsAsResults), the refusal is a tool
// result, so that the model reads it and corrects its call; a host never
// shows a protocol error to the model. Older revisions get JSON-RPC -32602.

struct ArgumentError {
  std::string message;                  // what is wrong, in English
  std::string hint;                     // what to pass instead, in tool arguments
  platform::json::Value details = platform::json::Value();  // "member" as the caller wrote it, and what else is known
};

// A refusal of `member` ("" for the arguments as a whole).
ArgumentError argumentError(std::string_view member, std::string message, std::string hint);

// The refusal as a tool result: the envelope of every failed call, code
// INVALID_ARGUMENT with its exit code, the details and the hint.
platform::json::Value argumentResult(const ArgumentError& error, const Era& era);

// The refusal as the older revisions answer it.
RpcError argumentRpcError(const ArgumentError& error);
