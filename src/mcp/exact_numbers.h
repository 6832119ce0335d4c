#pragma once

#include <cstddef>
#include <string_view>

#include "platform/json_value.h"

// Hosts read structured content with a JSON parser that keeps every number as
// a double (JavaScript's among them), so a number the double cannot hold
// would reach the model changed. Such a number travels as a string holding
// its literal instead; the text block keeps every literal as it is.

// True when a double read from `literal` and printed shortest gives the same
// value: an integer literal of magnitude at most 2^53, or a number of at most
// 15 significant digits within the double's normal range (zero included).
bool doubleHoldsLiteral(std::string_view literal);

// How many numbers in `value` a double cannot hold: each is written two bytes
// longer as a string, which is how a result's size is told without a copy.
std::size_t inexactNumbers(const platform::json::Value& value);

// Turns every number in `value` that a double cannot hold into a string
// holding its literal; the rest stays as it is.
void hostSafeNumbers(platform::json::Value& value);

// The structured content a result carries for `envelope`: the same, with the
// numbers a double cannot hold written as strings.
platform::json::Value structuredForm(platform::json::Value envelope);
