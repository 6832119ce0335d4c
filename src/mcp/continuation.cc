#include "mcp/continuation.h"

#include "platform/base64url.h"
#include "platform/digest.h"
#include "platform/integer.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "system/pipeline.h"

namespace {

// Long enough for any service cursor worth resuming, short enough that a
// forged value costs nothing to refuse.
constexpr std::size_t kMaxContinuationBytes = 4096;
constexpr std::size_t kBindingChars = 32;
// No page holds more rows than a whole walk may read.
constexpr auto kMaxShown = static_cast<std::int64_t>(kMaxAllRows);

Failure refused(std::string why) {
  Failure failure = fail(Code::InvalidArgument, "cursor " + why +
                                                    ": pass back meta.cut.cursor of the result that gave it, with the "
                                                    "same other arguments, or leave cursor out to start over");
  json::Value details = json::Value::object();
  details.set("member", json::Value::string(kCursorArgument));
  failure.details = std::move(details);
  return failure;
}

bool isLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

bool cutsRows(const Operation& operation) { return operation.rules.allPages || operation.rules.pageDefaults; }

bool takesServiceCursor(const Operation& operation) {
  const json::Value* properties = operation.inputSchema.find("properties");
  return properties != nullptr && properties->has(kCursorArgument);
}

std::string callBinding(std::string_view tool, const json::Value& arguments) {
  json::Value others = json::Value::object();
  for (const json::Member& member : arguments.members()) {
    if (member.first != kCursorArgument) others.set(member.first, member.second);
  }
  std::string bound = std::string(tool) + "\n" + json::write(others, json::Style::Compact);
  return sha256Hex(bound).substr(0, kBindingChars);
}

bool isContinuation(std::string_view cursor) { return cursor.starts_with(kContinuationPrefix); }

std::string encodeContinuation(const Continuation& continuation, std::string_view binding) {
  json::Value fields = json::Value::object();
  fields.set("b", json::Value::string(binding));
  fields.set("c", continuation.serviceCursor ? json::Value::string(*continuation.serviceCursor) : json::Value());
  fields.set("s", json::Value::integer(static_cast<long long>(continuation.shown)));
  return std::string(kContinuationPrefix) + base64urlEncode(json::write(fields, json::Style::Compact));
}

Result<Continuation> decodeContinuation(std::string_view cursor, std::string_view binding) {
  if (cursor.size() > kMaxContinuationBytes) return refused("is too long to be one this server gave");
  if (!isContinuation(cursor)) return refused("is not a continuation of this server");
  std::optional<std::string> bytes = base64urlDecode(cursor.substr(kContinuationPrefix.size()));
  json::Value fields;
  json::ReadError error;
  if (!bytes || !json::decode(*bytes, fields, json::ReadOptions{true, 2}, &error) || !fields.isObject() ||
      fields.members().size() != 3) {
    return refused("is malformed");
  }
  const json::Value* bound = fields.find("b");
  const json::Value* service = fields.find("c");
  const json::Value* shown = fields.find("s");
  if (bound == nullptr || !bound->isString() || bound->text().size() != kBindingChars || !isLowerHex(bound->text()) ||
      service == nullptr || !(service->isNull() || (service->isString() && !service->text().empty())) ||
      shown == nullptr || !shown->isNumber()) {
    return refused("is malformed");
  }
  std::optional<std::int64_t> count = parseInteger(shown->text());
  if (!count || *count < 0 || *count > kMaxShown || shown->text().starts_with('+')) return refused("is malformed");
  if (bound->text() != binding) return refused("belongs to another call");
  Continuation continuation;
  if (service->isString()) continuation.serviceCursor = std::string(service->text());
  continuation.shown = static_cast<std::size_t>(*count);
  return continuation;
}
