#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/json_reader.h"

// The value of a JSON text the test itself wrote; a text that does not read
// fails the test that gave it.
inline platform::json::Value decoded(const std::string& text) {
  platform::json::Value value;
  platform::json::ReadError err;
  EXPECT_TRUE(platform::json::decode(text, value, &err))
      << text << ": failure " << int(err.kind) << " at " << err.offset;
  return value;
}
