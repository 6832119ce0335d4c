#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json_checked.h"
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
// Changes a decoded string, a member name or a string value, before it is
// written: true when it wrote the changed text into `changed`.
using Rewrite = std::function<bool(std::string_view text, std::string& changed)>;

// Writes a value of a checked text byte for byte as the above write what
// `decode` reads from its bytes. With `rewrite`, every string is written as
// rewritten, and an object whose names it changes as `Value::set` would make
// it from the strict reader's members, in their order, with the names
// changed. A rewrite must leave a text as it is when it leaves every part of
// it so: a container it would not change is copied whole.
void write(const TextValue& value, std::string& out, Style style, const Rewrite* rewrite = nullptr);
bool write(const TextValue& value, Style style, const Emit& emit, const Rewrite* rewrite = nullptr);
// Writes each element of the array `array` of a checked text on a line of its own.
bool writeLines(const TextValue& array, Style style, const Emit& emit, const Rewrite* rewrite = nullptr);

// Writes each of `values` on a line of its own, in pieces through `emit`.
bool writeLines(std::span<const Value> values, Style style, const Emit& emit);

}  // namespace platform::json
