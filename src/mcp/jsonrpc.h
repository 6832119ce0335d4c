#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json_value.h"
#include "system/failure.h"
#include "system/input.h"

// JSON-RPC 2.0 framing: one message per line, as the stdio transport carries it.

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kUnsupportedProtocolVersion = -32022;

// The largest message, the same bound as the command line's JSON input.
inline constexpr std::size_t kMaxMessageBytes = kMaxJsonInputBytes;

struct RpcError {
  int code = kInvalidRequest;
  std::string message;
  std::optional<platform::json::Value> data;
};

// A value, or the protocol error in its place.
template <class T>
using Rpc = Result<T, RpcError>;

// One request or notification. A notification has no id.
struct RpcMessage {
  std::string method;
  std::optional<platform::json::Value> id;
  platform::json::Value params = platform::json::Value::object();
};

// The answer to a line over the bound.
RpcError oversizedMessage();

// The answer to a request whose params are wrong: "Invalid params: " and what.
RpcError invalidParams(const std::string& what);

// Reads one line with the strict reader; an unreadable or oversized line is a
// parse error, and so is one that is not UTF-8 text: invalid UTF-8, a raw NUL
// byte or a leading byte-order mark.
Rpc<platform::json::Value> decodeLine(std::string_view line);

// Reads `value` as a request or a notification. A response sent to us is
// neither and is read as nothing, without an error.
Rpc<std::optional<RpcMessage>> readMessage(const platform::json::Value& value);

// True for an id a request may carry: a string or an integer.
bool validId(const platform::json::Value& id);

// The id of a message for its error answer: the id when it could be read,
// JSON null otherwise.
platform::json::Value answerId(const platform::json::Value& value);

platform::json::Value resultResponse(const platform::json::Value& id, platform::json::Value result);
platform::json::Value errorResponse(const platform::json::Value& id, const RpcError& error);
