/*
 * Makes and reads the continuation cursors that a cut listing hands back. encodeContinuation
 * writes the binding, the service cursor (or null) and the count of rows shown as compact JSON,
 * base64url-encodes it and puts kContinuationPrefix in front; decodeContinuation undoes this and
 * checks every field before it compares the binding. callBinding hashes the tool name with every
 * argument but cursor, so a continuation only resumes a call whose other arguments are the same.
 * cutsRows and takesServiceCursor decide which operations get continuations and whether cursor
 * belongs to the service.
 */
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
// The binding is the first 32 hex characters of the SHA-256 digest; decodeContinuation refuses any
// other length or any character that is not lowercase hex.
constexpr std::size_t kBindingChars = 32;
// No page holds more rows than a whole walk may read.
constexpr auto kMaxShown = static_cast<std::int64_t>(kMaxAllRows);

// Every refusal is an InvalidArgument failure whose details name the cursor member, and its remedy
// text is the same whatever the reason.
Failure refused(std::string why) {
  Failure failure = fail(Code::InvalidArgument, "cursor " + why +
                                                    ": pass back meta.cut.cursor of the result that gave it, with the "
                                                    "same other arguments, or leave cursor out to start over");
  platform::json::Value details = platform::json::Value::object();
  details.set("member", platform::json::Value::string(kCursorArgument));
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
  const platform::json::Value* properties = operation.inputSchema.find("properties");
  return properties != nullptr && properties->has(kCursorArgument);
}

std::string callBinding(std::string_view tool, const platform::json::Value& arguments) {
  platform::json::Value others = platform::json::Value::object();
  for (const platform::json::Member& member : arguments.members()) {
    if (member.first != kCursorArgument) others.set(member.first, member.second);
  }
  // A newline separates the tool name from the compact JSON of the other arguments before the
  // whole string is hashed.
  std::string bound = std::string(tool) + "\n" + platform::json::write(others, platform::json::Style::Compact);
  return platform::sha256Hex(bound).substr(0, kBindingChars);
}

bool isContinuation(std::string_view cursor) { return cursor.starts_with(kContinuationPrefix); }

std::string encodeContinuation(const Continuation& continuation, std::string_view binding) {
  platform::json::Value fields = platform::json::Value::object();
  fields.set("b", platform::json::Value::string(binding));
  fields.set("c", continuation.serviceCursor ? platform::json::Value::string(*continuation.serviceCursor)
                                             : platform::json::Value());
  fields.set("s", platform::json::Value::integer(static_cast<long long>(continuation.shown)));
  return std::string(kContinuationPrefix) +
         platform::base64urlEncode(platform::json::write(fields, platform::json::Style::Compact));
}

Result<Continuation> decodeContinuation(std::string_view cursor, std::string_view binding) {
  // The length is checked before any decoding, so an oversized value is refused without further
  // work.
  if (cursor.size() > kMaxContinuationBytes) return refused("is too long to be one this server gave");
  if (!isContinuation(cursor)) return refused("is not a continuation of this server");
  std::optional<std::string> bytes = platform::base64urlDecode(cursor.substr(kContinuationPrefix.size()));
  platform::json::Value fields;
  platform::json::ReadError error;
  // The decoded text must be a JSON object with exactly three members, so an extra or missing
  // member is refused as malformed.
  if (!bytes || !platform::json::decode(*bytes, fields, platform::json::ReadOptions{true, 2}, &error) ||
      !fields.isObject() || fields.members().size() != 3) {
    return refused("is malformed");
  }
  const platform::json::Value* bound = fields.find("b");
  const platform::json::Value* service = fields.find("c");
  const platform::json::Value* shown = fields.find("s");
  // b must be 32 lowercase hex characters, c must be null or a non-empty string, and s must be a
  // number.
  if (bound == nullptr || !bound->isString() || bound->text().size() != kBindingChars || !isLowerHex(bound->text()) ||
      service == nullptr || !(service->isNull() || (service->isString() && !service->text().empty())) ||
      shown == nullptr || !shown->isNumber()) {
    return refused("is malformed");
  }
  std::optional<std::int64_t> count = platform::parseInteger(shown->text());
  // The count is parsed from the number's literal text; a negative value, a leading plus or
  // anything above kMaxAllRows is refused, while s of 250 gives shown 250.
  if (!count || *count < 0 || *count > kMaxShown || shown->text().starts_with('+')) return refused("is malformed");
  // The binding is compared only after the format checks, so a well-formed cursor from another
  // call gets its own message.
  if (bound->text() != binding) return refused("belongs to another call");
  Continuation continuation;
  if (service->isString()) continuation.serviceCursor = std::string(service->text());
  continuation.shown = static_cast<std::size_t>(*count);
  return continuation;
}
