#include "mcp/content_result.h"

#include "mcp/result_cut.h"
#include "platform/json_writer.h"

namespace {

json::Value textContent(std::string text) {
  json::Value block = json::Value::object();
  block.set("type", json::Value::string("text"));
  block.set("text", json::Value::string(std::move(text)));
  return json::Value::array({std::move(block)});
}

}  // namespace

json::Value envelopeResult(json::Value envelope, std::string text, bool failed, const Era& era) {
  json::Value result = json::Value::object();
  result.set("content", textContent(std::move(text)));
  // Structured content arrived after the first handshake revision.
  if (era.structuredContent) result.set("structuredContent", structuredForm(std::move(envelope)));
  if (failed) result.set("isError", json::Value::boolean(true));
  return result;
}

json::Value contentResult(json::Value structured, const Era& era) {
  json::Value result = json::Value::object();
  result.set("content", textContent(json::write(structured, json::Style::Compact)));
  if (era.structuredContent) result.set("structuredContent", structuredForm(std::move(structured)));
  return result;
}
