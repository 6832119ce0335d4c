#pragma once

#include <string>
#include <string_view>

#include "platform/json_value.h"

// Tool arguments a call cannot take, found before anything is sent; the
// answer to them is made with every other failure's (failure_result).

struct ArgumentError {
  std::string message;                  // what is wrong, in English
  std::string hint;                     // what to pass instead, in tool arguments
  platform::json::Value details = platform::json::Value();  // "member" as the caller wrote it, and what else is known
};

// A refusal of `member` ("" for the arguments as a whole).
ArgumentError argumentError(std::string_view member, std::string message, std::string hint);
