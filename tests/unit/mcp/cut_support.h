#pragma once

#include <string>
#include <utility>

#include "platform/json_value.h"
#include "platform/json_writer.h"

// What the tests of the result budget and of its cuts build their cases from.

inline std::string text(const platform::json::Value& value) {
  return platform::json::write(value, platform::json::Style::Compact);
}

// A success envelope of `data`, its members in the order the command line writes them.
inline platform::json::Value envelopeOf(platform::json::Value data) {
  platform::json::Value envelope = platform::json::Value::record();
  envelope.set("ok", platform::json::Value::boolean(true));
  envelope.set("data", std::move(data));
  envelope.set("meta", platform::json::Value::object());
  return envelope;
}

// The cut note a budget starts from.
inline platform::json::Value note() {
  platform::json::Value n = platform::json::Value::object();
  n.set("reason", platform::json::Value::string("maxResultBytes"));
  return n;
}
