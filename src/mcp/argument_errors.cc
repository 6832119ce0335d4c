#include "mcp/argument_errors.h"

#include "mcp/content_result.h"
#include "system/envelope.h"

ArgumentError argumentError(std::string_view member, std::string message, std::string hint) {
  ArgumentError error{std::move(message), std::move(hint)};
  if (!member.empty()) error.details.set("member", json::Value::string(member));
  return error;
}

json::Value argumentResult(const ArgumentError& error, const Era& era) {
  Failure refused = fail(Code::InvalidArgument, error.message);
  if (!error.details.isNull()) refused.details = error.details;
  json::Value envelope = errorEnvelope(refused, std::nullopt);
  json::Value* body = envelope.find("error");
  body->set("exit", json::Value::integer(refused.exit));
  body->set("hint", json::Value::string(error.hint));
  json::Value result = contentResult(std::move(envelope), era);
  result.set("isError", json::Value::boolean(true));
  return result;
}

RpcError argumentRpcError(const ArgumentError& error) {
  std::optional<json::Value> data;
  if (!error.details.isNull()) data = error.details;
  return RpcError{kInvalidParams, "Invalid params: " + error.message, std::move(data)};
}
