/*
 * Builds tool results that always carry one text block under content and, when the session's era
 * has structured content, the structured form of a value as well. envelopeResult takes its text
 * from the caller and may mark the result an error, while contentResult writes the text itself
 * from the value it is given.
 */
#include "mcp/content_result.h"

#include "mcp/exact_numbers.h"
#include "platform/json_writer.h"

namespace {

platform::json::Value textContent(std::string text) {
  platform::json::Value block = platform::json::Value::object();
  block.set("type", platform::json::Value::string("text"));
  block.set("text", platform::json::Value::string(std::move(text)));
  return platform::json::Value::array({std::move(block)});
}

}  // namespace

platform::json::Value envelopeResult(platform::json::Value envelope, std::string text, bool failed, const Era& era) {
  platform::json::Value result = platform::json::Value::object();
  result.set("content", textContent(std::move(text)));
  // Structured content arrived after the first handshake revision.
  if (era.structuredContent) result.set("structuredContent", structuredForm(std::move(envelope)));
  if (failed) result.set("isError", platform::json::Value::boolean(true));
  return result;
}

platform::json::Value contentResult(platform::json::Value structured, const Era& era) {
  platform::json::Value result = platform::json::Value::object();
  // The compact text is written from the value before the value is moved into structuredForm, so
  // the text block and the structured content come from the same value.
  result.set("content", textContent(platform::json::write(structured, platform::json::Style::Compact)));
  if (era.structuredContent) result.set("structuredContent", structuredForm(std::move(structured)));
  return result;
}
