#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json_value.h"
#include "system/catalog.h"
#include "system/failure.h"

// The continuation of a listing cut at the result budget, passed back by the
// agent as the tool's `cursor` argument. It is opaque to the agent, holds no
// credential, and is bound to the tool and its other arguments: it resumes
// only the call that made it.

inline constexpr std::string_view kContinuationPrefix = "vmc1.";
inline constexpr const char* kCursorArgument = "cursor";

// True for the listings whose rows a result may cut with a continuation:
// the cursor listing and the numbered-page ones.
bool cutsRows(const Operation& operation);

// True when the operation takes a service cursor of its own, which passes
// through as it is; a listing without one gains `cursor` for continuations.
bool takesServiceCursor(const Operation& operation);

// Where the first row not shown is: the service cursor that fetched its page
// (none for the first page, and for numbered pages, whose page is the
// arguments' own), and how many rows of that page were shown already.
struct Continuation {
  std::optional<std::string> serviceCursor;
  std::size_t shown = 0;
};

// The digest that binds a continuation to `tool` called with `arguments`
// (their `cursor` left out).
std::string callBinding(std::string_view tool, const platform::json::Value& arguments);

// True for a cursor this server made; any other is the service's own.
bool isContinuation(std::string_view cursor);

std::string encodeContinuation(const Continuation& continuation, std::string_view binding);

// Reads a continuation that must belong to the call `binding` names; anything
// malformed, foreign, tampered with or too long is an argument error.
Result<Continuation> decodeContinuation(std::string_view cursor, std::string_view binding);
