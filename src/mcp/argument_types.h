#pragma once

#include <optional>
#include <string_view>

#include "mcp/argument_errors.h"
#include "platform/json_value.h"

// Checks tool arguments against the plain JSON types ("string", "integer",
// ...) of the tool's input schema, before anything is read further or sent.
// Ids are strings: a path parameter or a string member that holds ids must
// arrive as a JSON string, because a number may already have been rounded on
// its way here; a number is never turned into an id. Anything beyond the
// types (patterns, bounds, required members) is left to the pipeline and the
// service. `prefix` goes before the member names the error shows.
std::optional<ArgumentError> checkArgumentTypes(const platform::json::Value& schema,
                                                const platform::json::Value& arguments, std::string_view prefix = {});
