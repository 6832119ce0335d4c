#include "mcp/failure_result.h"

#include <string_view>
#include <utility>

#include "mcp/content_result.h"
#include "mcp/result_cut.h"
#include "mcp/control_arguments.h"

namespace {

// What an unknown outcome asks, with the key the write was sent with, when it
// had one.
std::string checkThenRepeatHint(const platform::json::Value& error) {
  std::string hint = "The write may or may not have happened: read the resource back, and repeat it only if it did "
                     "not";
  const platform::json::Value* details = error.find("details");
  const platform::json::Value* key = details != nullptr ? details->find("idempotencyKey") : nullptr;
  if (key != nullptr && key->isString() && !key->text().empty()) {
    hint += ", with idempotencyKey \"" + std::string(key->text()) + "\"";
  }
  return hint + ".";
}

// A failure's remedy said in tool arguments, or empty; the command line's
// message, which stays as it is beside the hint, says it in its flags.
std::string mcpHint(const Envelope& failure) {
  switch (failure.remedy) {
    case Remedy::None: return std::string();
    case Remedy::Confirm:
    case Remedy::NoAllPages:
    case Remedy::NoDryRun:
    case Remedy::NoId:
    case Remedy::PassId:
    case Remedy::PassTable: return controlHint(failure.remedy);
    case Remedy::LogIn:
      return "This server has no usable credential. Whoever starts it sets VELMORA_API_KEY or logs in with velmora "
             "auth login; tool arguments never carry one.";
    case Remedy::CheckThenRepeat: return checkThenRepeatHint(failure.error);
  }
  return std::string();
}

// Adds to the failure's error member the exit code the command line would end with.
void addExit(Envelope& failure) { failure.error.set("exit", platform::json::Value::integer(failure.exit)); }

// `value` with every object's members in name order, as structured content
// shows a failure; of a name written twice the last stands. The values are
// moved, not copied: the details of a failure may be megabytes.
platform::json::Value byName(platform::json::Value value) {
  if (value.isArray()) {
    platform::json::Value items = platform::json::Value::array();
    for (platform::json::Value& item : value.items()) items.push(byName(std::move(item)));
    return items;
  }
  if (!value.isObject()) return value;
  platform::json::Value sorted = platform::json::Value::object();
  // Only the span of members is const; their values are this function's to take.
  for (const platform::json::Member& member : value.members()) {
    sorted.set(member.first, byName(std::move(const_cast<platform::json::Value&>(member.second))));
  }
  return sorted;
}

// The envelope's own bytes around its error and meta, in either order.
constexpr std::string_view kBareEnvelope = R"({"ok":false,"error":,"meta":})";

}  // namespace

ShownFailure failedCall(Response response, std::string generatedKey) {
  ShownFailure shown{responseEnvelope(std::move(response), platform::json::Style::Compact)};
  Envelope& failure = shown.envelope;
  std::string hint = mcpHint(failure);
  addExit(failure);
  if (!hint.empty()) failure.error.set("hint", platform::json::Value::string(std::move(hint)));
  if (!generatedKey.empty()) {
    if (!failure.meta.isObject()) failure.meta = platform::json::Value::object();
    failure.meta.set("idempotencyKey", platform::json::Value::string(std::move(generatedKey)));
  }
  return shown;
}

FailureSize failureSize(const ShownFailure& failure) {
  FailureSize size;
  writeErrorLine(failure.envelope, [&size](std::string_view piece) {
    size.text += piece.size();
    return true;
  });
  // Put in name order, the members are the same: so are their bytes.
  size.structured =
      kBareEnvelope.size() + structuredSize(failure.envelope.error) + structuredSize(failure.envelope.meta);
  return size;
}

platform::json::Value failureStructure(ShownFailure failure) {
  Envelope& shown = failure.envelope;
  platform::json::Value envelope = failure.nameOrder ? platform::json::Value::object() : platform::json::Value::record();
  envelope.set("ok", platform::json::Value::boolean(false));
  envelope.set("error", failure.nameOrder ? byName(std::move(shown.error)) : std::move(shown.error));
  envelope.set("meta", failure.nameOrder ? byName(std::move(shown.meta)) : std::move(shown.meta));
  return envelope;
}

platform::json::Value failureResult(ShownFailure failure, const Era& era) {
  std::string text = errorLine(failure.envelope);
  return envelopeResult(failureStructure(std::move(failure)), std::move(text), true, era);
}

Rpc<platform::json::Value> refusalAnswer(ArgumentError error, const Era& era) {
  std::optional<platform::json::Value> details;
  if (!error.details.isNull()) details = std::move(error.details);
  if (!era.argumentErrorsAsResults) {
    return RpcError{kInvalidParams, "Invalid params: " + error.message, std::move(details)};
  }
  Failure refused = fail(Code::InvalidArgument, std::move(error.message));
  refused.details = std::move(details);
  ShownFailure shown{unredactedEnvelope(std::move(refused), platform::json::Style::Compact), false};
  addExit(shown.envelope);
  shown.envelope.error.set("hint", platform::json::Value::string(std::move(error.hint)));
  return failureResult(std::move(shown), era);
}
