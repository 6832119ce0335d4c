#include "mcp/argument_errors.h"

#include "mcp/content_result.h"
#include "system/envelope.h"

ArgumentError argumentError(std::string_view member, std::string message, std::string hint) {
  ArgumentError error{std::move(message), std::move(hint)};
  if (!member.empty()) error.details.set("member", platform::json::Value::string(member));
  return error;
}

platform::json::Value argumentResult(const ArgumentError& error, const Era& era) {
  Failure refused = fail(Code::InvalidArgument, error.message);
  if (!error.details.isNull()) refused.details = error.details;
  platform::json::Value envelope = errorEnvelope(refused, std::nullopt);
  platform::json::Value* body = envelope.find("error");
  body->set("exit", platform::json::Value::integer(refused.exit));
  body->set("hint", platform::json::Value::string(error.hint));
  platform::json::Value result = contentResult(std::move(envelope), era);
  result.set("isError", platform::json::Value::boolean(true));
  return result;
}

RpcError argumentRpcError(const ArgumentError& error) {
  std::optional<platform::json::Value> data;
  if (!error.details.isNull()) data = error.details;
  return RpcError{kInvalidParams, "Invalid params: " + error.message, std::move(data)};
}
