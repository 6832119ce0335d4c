#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json_value.h"

namespace platform::json {

enum class Style : std::uint8_t {
  Compact,      // no white space, "<", ">", "&" written as is
  CompactHtml,  // no white space, "<", ">", "&" written as \u003c \u003e \u0026
  IndentedHtml  // two-space indentation, html characters escaped
};

void write(const Value& value, std::string& out, Style style);
std::string write(const Value& value, Style style);

// Writes `value` in pieces through `emit`, so that a large document never
// sits whole in memory; false when a piece could not be written.
using Emit = std::function<bool(std::string_view)>;
bool write(const Value& value, Style style, const Emit& emit);
// Writes each of `values` on a line of its own, in pieces through `emit`.
bool writeLines(std::span<const Value> values, Style style, const Emit& emit);

}  // namespace platform::json
