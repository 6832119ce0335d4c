#pragma once

#include <optional>
#include <string_view>

#include "mcp/argument_errors.h"
#include "mcp/bridge.h"
#include "system/catalog.h"

// The arguments of a catalog tool that are missing or that it does not take,
// found by the pipeline's own checks of the path and the body, in the order
// the pipeline runs them, and named as the tool takes them (tableId, not the
// command line's --table). The message stays the pipeline's; the member and a
// hint in tool arguments go beside it. A call the pipeline refuses first for
// another reason (confirmation, dry run, all) is left to it. `prefix` goes
// before the member names the error shows.
std::optional<ArgumentError> checkArgumentMembers(const Operation& operation, const ToolCall& call,
                                                  std::string_view prefix = {});
