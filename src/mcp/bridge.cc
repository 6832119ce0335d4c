#include "mcp/bridge.h"

#include "mcp/content_result.h"
#include "mcp/tools.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "system/envelope.h"
#include "system/redact.h"

namespace {

// A path value as the command line would have read it from a flag. Only a
// string is an id: a number may have been rounded before it arrived, so it is
// never turned into one (the type check refuses it first).
std::string idText(const json::Value& value) { return value.isString() ? std::string(value.text()) : std::string(); }

// What an unknown outcome asks, with the key the write was sent with, when it
// had one.
std::string checkThenRepeatHint(const Failure& shown) {
  std::string hint = "The write may or may not have happened: read the resource back, and repeat it only if it did "
                     "not";
  const json::Value* key = shown.details ? shown.details->find("idempotencyKey") : nullptr;
  if (key != nullptr && key->isString() && !key->text().empty()) {
    hint += ", with idempotencyKey \"" + std::string(key->text()) + "\"";
  }
  return hint + ".";
}

// A failure's remedy said in tool arguments, or empty; the command line's
// message, which stays as it is beside the hint, says it in its flags.
std::string mcpHint(const Failure& shown) {
  switch (shown.remedy) {
    case Remedy::None: return std::string();
    case Remedy::Confirm:
      return "Revokes or deletes: check the target, then repeat the call with confirm: true. Nothing was sent.";
    case Remedy::NoAllPages: return "all: true follows pages of record_list only; leave it out here.";
    case Remedy::NoDryRun: return "This tool cannot preview: leave dryRun out.";
    case Remedy::NoId: return "This tool takes no id argument.";
    case Remedy::PassId: return "Pass id: the id string the tool description names (1-128 of A-Za-z0-9_-).";
    case Remedy::PassTable: return "Pass tableId: a table id string from table_list.";
    case Remedy::LogIn:
      return "This server has no usable credential. Whoever starts it sets VELMORA_API_KEY or logs in with velmora "
             "auth login; tool arguments never carry one.";
    case Remedy::CheckThenRepeat: return checkThenRepeatHint(shown);
  }
  return std::string();
}

// The failure's error member with the exit code the command line would end with.
json::Value errorWithExit(const Failure& shown) {
  json::Value body = errorBody(shown);
  body.set("exit", json::Value::integer(shown.exit));
  return body;
}


}  // namespace

json::Value successEnvelope(CallOutcome outcome) {
  Response& response = outcome.response;
  json::Value meta = resultMeta(response.data, std::move(response.meta));
  if (!outcome.generatedKey.empty()) meta.set("idempotencyKey", json::Value::string(outcome.generatedKey));
  // Not an error: the data stands, and the meta says it is not all of it.
  if (incomplete(response.data)) meta.set("incomplete", errorWithExit(partialResult()));
  const std::string& secret = outcome.credential;
  json::Value envelope = json::Value::record();
  envelope.set("ok", json::Value::boolean(true));
  if (!response.data.isNull()) {
    json::Value& data = envelope.set("data", std::move(response.data));
    // Service data was redacted by the request step already, as for the
    // command line's result.
    if (!secret.empty() && response.redactedFor != secret) redactSecret(data, secret);
  }
  if (!secret.empty()) redactSecret(meta, secret);
  envelope.set("meta", std::move(meta));
  return envelope;
}

Result<ToolCall, ArgumentError> readArguments(const Operation& operation, const json::Value& arguments) {
  if (!arguments.isNull() && !arguments.isObject()) {
    return argumentError("", "arguments must be an object",
                         "Pass the arguments as one JSON object, with the members the tool's inputSchema names.");
  }
  ToolCall call;
  bool tablePath = operation.path.find("{tableId}") != std::string::npos;
  for (const json::Member& member : arguments.members()) {
    const std::string& name = member.first;
    const json::Value& value = member.second;
    if (name == kIdArgument) {
      call.path.id = idText(value);
    } else if (name == kTableArgument && tablePath) {
      call.path.table = idText(value);
    } else if (name == kKeyArgument) {
      // A key that is no string is refused by the key check, as it stands.
      call.controls.idempotencyKey = value.isString() ? value.text() : json::write(value, json::Style::Compact);
    } else if (name == kDryRunArgument) {
      call.controls.dryRun = value.isTrue();
    } else if (name == kAllArgument) {
      call.controls.all = value.isTrue();
    } else if (name == kConfirmArgument) {
      call.controls.confirmed = value.isTrue();
    } else {
      call.body.set(name, value);
    }
  }
  return call;
}

PipelineRunner::PipelineRunner(Options serverOptions, Environment env, OutStream& log, CredentialStore& store)
    : options_(std::move(serverOptions)), env_(std::move(env)), log_(log), store_(store) {}

CallOutcome PipelineRunner::run(const Operation& operation, ToolCall call, const Cancellation& cancel) {
  CallOutcome outcome;
  InputStep input = [&]() -> Result<RequestInput> {
    Result<std::string> path = fillPath(operation, call.path);
    if (!path.ok()) return path.failure();
    if (MaybeFailure failure = finishBody(operation, call.controls.dryRun, call.body)) return *failure;
    return RequestInput{std::move(call.body), std::move(path.value())};
  };
  Result<PreparedCall> prepared = prepareCall(operation, call.controls, input, {options_, env_, log_, cancel, store_});
  if (!prepared.ok()) {
    outcome.response.failure = prepared.failure();
    return outcome;
  }
  outcome.credential = prepared.value().context.credential;
  if (prepared.value().key.generated) outcome.generatedKey = prepared.value().key.key;
  outcome.response = perform(prepared.value(), nullptr, call.watch);
  return outcome;
}

std::string failureLine(const CallOutcome& outcome) {
  Failure shown = shownFailure(*outcome.response.failure);
  json::Value envelope = errorEnvelope(shown, outcome.response.meta);
  json::Value error = errorWithExit(shown);
  if (std::string hint = mcpHint(shown); !hint.empty()) error.set("hint", json::Value::string(std::move(hint)));
  envelope.set("error", std::move(error));
  if (!outcome.generatedKey.empty()) {
    json::Value* meta = envelope.find("meta");
    if (!meta->isObject()) *meta = json::Value::object();
    meta->set("idempotencyKey", json::Value::string(outcome.generatedKey));
  }
  return redactLine(json::write(envelope, json::Style::Compact), outcome.credential);
}

json::Value toolResult(const CallOutcome& outcome, const Era& era) {
  if (outcome.response.failure) {
    // Read back from the redacted line, so that both forms are redacted alike.
    std::string line = failureLine(outcome);
    json::Value envelope;
    json::ReadError err;
    json::decode(line, envelope, &err);
    return envelopeResult(std::move(envelope), std::move(line), true, era);
  }
  json::Value envelope = successEnvelope(outcome);
  std::string text = json::write(envelope, json::Style::Compact);
  return envelopeResult(std::move(envelope), std::move(text), false, era);
}
