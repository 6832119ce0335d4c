// Feeds arbitrary bytes to both JSON readers. Whatever decodes must be written
// in every style and read back to the same value; the grid writers take the
// value without fault, and its redacted compact line still reads as JSON. A
// text handed over to the reader reads exactly as one it only views, and a
// value written from texts read as written reads as one built by hand.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "system/redact.h"
#include "cli/output.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"

namespace {

const json::ReadOptions kLenient{.strict = false, .maxDepth = 1000};

void checkRoundTrip(const json::Value& value, json::ReadOptions options) {
  for (json::Style style : {json::Style::Compact, json::Style::CompactHtml, json::Style::IndentedHtml}) {
    json::Value again;
    json::ReadError err;
    if (!json::decode(json::write(value, style), again, options, &err) || !(again == value)) std::abort();
  }
}

// The same value made from its parts, without anything the reader knew.
json::Value rebuilt(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::String: return json::Value::string(value.text());
    case json::Kind::Number: return json::Value::number(value.text());
    case json::Kind::Array: {
      json::Value out = json::Value::array();
      for (const json::Value& item : value.items()) out.push(rebuilt(item));
      return out;
    }
    case json::Kind::Object: {
      json::Value out = value.keepsOrder() ? json::Value::record() : json::Value::object();
      for (const json::Member& m : value.members()) out.set(m.first, rebuilt(m.second));
      return out;
    }
    default: return value;
  }
}

void checkWrittenAlike(const json::Value& read, const json::Value& made) {
  for (json::Style style : {json::Style::Compact, json::Style::CompactHtml, json::Style::IndentedHtml}) {
    if (json::write(read, style) != json::write(made, style)) std::abort();
  }
}

void renderAsOutput(const json::Value& value) {
  StringOutStream out;
  writeCSV(out, outputRows(value));
  writeTable(out, outputRows(value));
  // Redaction may make two member names equal, so only the syntax is checked.
  json::Value line;
  json::ReadError err;
  if (!json::decode(redact(json::write(value, json::Style::CompactHtml)), line, kLenient, &err)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (json::ReadOptions options : {json::ReadOptions{}, kLenient}) {
    json::Value value;
    json::ReadError err;
    bool read = json::decode(text, value, options, &err);
    json::Value taken;
    json::ReadError takenErr;
    if (json::decode(std::string(text), taken, options, &takenErr) != read) std::abort();
    if (!read) {
      if (takenErr.kind != err.kind || takenErr.offset != err.offset) std::abort();
      continue;
    }
    if (!(taken == value)) std::abort();
    checkRoundTrip(value, options);
    // The lenient reader keeps repeated names, which `set` would merge.
    if (options.strict) checkWrittenAlike(taken, rebuilt(taken));
    renderAsOutput(taken);
  }
  return 0;
}
