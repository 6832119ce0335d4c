#include "mcp/jsonrpc.h"

#include <string>

#include "platform/byte_scan.h"
#include "platform/json_reader.h"
#include "platform/utf8.h"

namespace {

// Why `line` is no text a message can be read from, or null when it is one.
// The shared reader would read invalid UTF-8 as U+FFFD and carry on; a
// message must not change on the way in, so it is refused instead.
const char* notText(std::string_view line) {
  // Most lines are ASCII without a NUL: one pass over them is all it takes.
  bool plain = !platform::bytes::any(
      line, [](platform::bytes::Block b) { return b <= 0; }, [](unsigned char c) { return c == 0 || c >= 0x80; });
  if (plain) return nullptr;
  if (line.find('\0') != std::string_view::npos) return "Parse error: NUL byte";
  if (line.starts_with("\xEF\xBB\xBF")) return "Parse error: byte-order mark";
  if (!platform::utf8::valid(line)) return "Parse error: invalid UTF-8";
  return nullptr;
}

}  // namespace

bool validId(const platform::json::Value& id) {
  if (id.isString()) return true;
  // Ids are strings or integers; a fraction or exponent is no integer.
  return id.isNumber() && id.text().find_first_of(".eE") == std::string::npos;
}

RpcError oversizedMessage() {
  return RpcError{kParseError, "Parse error: message over " + std::to_string(kMaxJsonInputMiB) + " MiB", {}};
}

RpcError invalidParams(const std::string& what) { return RpcError{kInvalidParams, "Invalid params: " + what, {}}; }

Rpc<platform::json::Value> decodeLine(std::string_view line) {
  if (line.size() > kMaxMessageBytes) return oversizedMessage();
  if (const char* why = notText(line)) return RpcError{kParseError, why, {}};
  platform::json::Value value;
  platform::json::ReadError err;
  if (!platform::json::decode(line, value, &err)) return RpcError{kParseError, "Parse error", {}};
  return value;
}

Rpc<std::optional<RpcMessage>> readMessage(const platform::json::Value& value) {
  RpcError invalid{kInvalidRequest, "Invalid Request", {}};
  if (!value.isObject()) return invalid;
  const platform::json::Value* version = value.find("jsonrpc");
  if (version == nullptr || !version->isString() || version->text() != "2.0") return invalid;
  const platform::json::Value* method = value.find("method");
  if (method == nullptr && (value.has("result") || value.has("error"))) return std::optional<RpcMessage>();
  if (method == nullptr || !method->isString()) return invalid;
  RpcMessage message;
  if (const platform::json::Value* id = value.find("id")) {
    if (!validId(*id)) return invalid;
    message.id = *id;
  }
  message.method = method->text();
  if (const platform::json::Value* params = value.find("params")) {
    if (!params->isObject()) return invalidParams("params must be an object");
    message.params = *params;
  }
  return std::optional<RpcMessage>(std::move(message));
}

platform::json::Value answerId(const platform::json::Value& value) {
  const platform::json::Value* id = value.isObject() ? value.find("id") : nullptr;
  return id != nullptr && validId(*id) ? *id : platform::json::Value();
}

platform::json::Value resultResponse(const platform::json::Value& id, platform::json::Value result) {
  platform::json::Value response = platform::json::Value::record();
  response.set("jsonrpc", platform::json::Value::string("2.0"));
  response.set("id", id);
  response.set("result", std::move(result));
  return response;
}

platform::json::Value errorResponse(const platform::json::Value& id, const RpcError& error) {
  platform::json::Value body = platform::json::Value::record();
  body.set("code", platform::json::Value::integer(error.code));
  body.set("message", platform::json::Value::string(error.message));
  if (error.data) body.set("data", *error.data);
  platform::json::Value response = platform::json::Value::record();
  response.set("jsonrpc", platform::json::Value::string("2.0"));
  response.set("id", id);
  response.set("error", std::move(body));
  return response;
}
