#pragma once

#include <cstddef>
#include <string>

#include "platform/json_value.h"

// Keeps a tool result's envelope within the result budget: its text block and
// its structured content, each written as compact JSON, stay within a number
// of bytes, whatever the service answered.

// The bytes of `value` written as compact JSON, counted without holding them.
std::size_t compactSize(const platform::json::Value& value);

// The bytes of structuredForm(`value`) written as compact JSON, counted
// without making it: never fewer than compactSize(`value`).
std::size_t structuredSize(const platform::json::Value& value);

// True when the text block and the structured content of `envelope` each fit
// in `maxBytes`.
bool fitsBudget(const platform::json::Value& envelope, std::size_t maxBytes);

// The note of a cut in the envelope's meta: `note` (reason, budget, hint, and
// whatever the caller adds) as meta.cut.
void setCutNote(platform::json::Value& envelope, platform::json::Value note);

// Cuts the data (or the error: whatever is not its meta) of `envelope` until
// it fits in `maxBytes`, where it is largest: an array keeps its first
// elements that fit, an object its first members as written, a string its
// first bytes, cut at a character boundary. Each cut is listed in the note's
// "leftOut" ({"path", "kept", "total"}, counted in elements or members; for a
// string "keptBytes" and "totalBytes"). When even that cannot fit, the
// envelope keeps only its outcome and the note.
platform::json::Value cutObject(platform::json::Value envelope, std::size_t maxBytes,
                                const platform::json::Value& note);
