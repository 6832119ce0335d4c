#pragma once

#include <string>

#include "mcp/session.h"
#include "platform/json_value.h"

// The two shapes of a tool result: one text block, and the structured content
// where the era has it.

// The tool result of an envelope and its text block; the structured content
// is the envelope's structured form.
platform::json::Value envelopeResult(platform::json::Value envelope, std::string text, bool failed, const Era& era);

// A tool result holding `structured` as structured content and as its one
// text block, as every result of this server is shaped.
// Numbers a double cannot hold arrive in the structured content as strings
// holding their literals; the text block keeps them as numbers.
platform::json::Value contentResult(platform::json::Value structured, const Era& era);
