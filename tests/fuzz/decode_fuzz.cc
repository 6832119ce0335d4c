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

const platform::json::ReadOptions kLenient{.strict = false, .maxDepth = 1000};

// Returns the compact text with html escapes, which the output check takes.
std::string checkRoundTrip(const platform::json::Value& value, platform::json::ReadOptions options) {
  std::string compactHtml;
  for (platform::json::Style style :
       {platform::json::Style::Compact, platform::json::Style::CompactHtml, platform::json::Style::IndentedHtml}) {
    std::string written = platform::json::write(value, style);
    if (style == platform::json::Style::CompactHtml) compactHtml = written;
    platform::json::Value again;
    platform::json::ReadError err;
    if (!platform::json::decode(std::move(written), again, options, &err) || !(again == value)) std::abort();
  }
  return compactHtml;
}

// The same value made from its parts, without anything the reader knew.
platform::json::Value rebuilt(const platform::json::Value& value) {
  switch (value.kind()) {
    case platform::json::Kind::String: return platform::json::Value::string(value.text());
    case platform::json::Kind::Number: return platform::json::Value::number(value.text());
    case platform::json::Kind::Array: {
      platform::json::Value out = platform::json::Value::array();
      for (const platform::json::Value& item : value.items()) out.push(rebuilt(item));
      return out;
    }
    case platform::json::Kind::Object: {
      platform::json::Value out =
          value.keepsOrder() ? platform::json::Value::record() : platform::json::Value::object();
      for (const platform::json::Member& m : value.members()) out.set(m.first, rebuilt(m.second));
      return out;
    }
    default: return value;
  }
}

void checkWrittenAlike(const platform::json::Value& read, const platform::json::Value& made) {
  for (platform::json::Style style :
       {platform::json::Style::Compact, platform::json::Style::CompactHtml, platform::json::Style::IndentedHtml}) {
    if (platform::json::write(read, style) != platform::json::write(made, style)) std::abort();
  }
}

void renderAsOutput(const platform::json::Value& value, const std::string& compactHtml) {
  platform::StringOutStream out;
  writeCsv(out, outputRows(value));
  writeTable(out, outputRows(value));
  // Redaction may make two member names equal, so only the syntax is checked.
  platform::json::ReadError err;
  if (!platform::json::check(redact(compactHtml), kLenient, &err)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (platform::json::ReadOptions options : {platform::json::ReadOptions{}, kLenient}) {
    platform::json::Value value;
    platform::json::ReadError err;
    bool read = platform::json::decode(text, value, options, &err);
    platform::json::Value taken;
    platform::json::ReadError takenErr;
    if (platform::json::decode(std::string(text), taken, options, &takenErr) != read) std::abort();
    if (!read) {
      if (takenErr.kind != err.kind || takenErr.offset != err.offset) std::abort();
      continue;
    }
    if (!(taken == value)) std::abort();
    const std::string compactHtml = checkRoundTrip(value, options);
    // The lenient reader keeps repeated names, which `set` would merge.
    if (options.strict) checkWrittenAlike(taken, rebuilt(taken));
    renderAsOutput(taken, compactHtml);
  }
  return 0;
}
