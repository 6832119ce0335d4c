/*
 * Builds an ArgumentError, adding a non-empty member name to its details as "member".
 */
#include "mcp/argument_errors.h"

#include <utility>

ArgumentError argumentError(std::string_view member, std::string message, std::string hint) {
  ArgumentError error{std::move(message), std::move(hint)};
  if (!member.empty()) error.details.set("member", platform::json::Value::string(member));
  return error;
}
