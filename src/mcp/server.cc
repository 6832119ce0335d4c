#include "mcp/server.h"

#include "system/pipeline.h"
#include "system/settings.h"
#include "mcp/instructions.h"
#include "platform/json_writer.h"

namespace {

constexpr long long kToolListTtlMs = 3600000;

json::Value serverInfo() {
  json::Value info = json::Value::object();
  info.set("name", json::Value::string("velmora"));
  info.set("version", json::Value::string(kVersion));
  return info;
}

json::Value capabilities() {
  json::Value tools = json::Value::object();
  tools.set("listChanged", json::Value::boolean(false));
  json::Value all = json::Value::object();
  all.set("tools", std::move(tools));
  return all;
}

// The members every result of the stateless revision carries.
json::Value modern(json::Value result) {
  result.set("resultType", json::Value::string("complete"));
  json::Value meta = json::Value::object();
  meta.set("io.modelcontextprotocol/serverInfo", serverInfo());
  result.set("_meta", std::move(meta));
  return result;
}

json::Value cacheable(json::Value result) {
  result.set("ttlMs", json::Value::integer(kToolListTtlMs));
  result.set("cacheScope", json::Value::string("public"));
  return result;
}

RpcError unknownTool(std::string_view name) {
  return RpcError{kInvalidParams, "Unknown tool: " + std::string(name), {}};
}

}  // namespace

McpServer::McpServer(Scope scope, OperationRunner& runner, OutStream& out, OutStream& log)
    : scope_(std::move(scope)), runner_(runner), out_(out), log_(log) {
  std::string unknown;
  tools_ = scopedTools(scope_, unknown);
}

bool McpServer::write(const json::Value& message) {
  return out_.write(json::write(message, json::Style::Compact) + "\n");
}

bool McpServer::handleLine(std::string_view line, const Cancellation& cancel, CallTracker& tracker) {
  json::Value value;
  if (std::optional<RpcError> error = decodeLine(line, value)) return write(errorResponse(json::Value(), *error));
  // What escapes a message fails that message alone; the server stays up.
  return guarded([&] { return handleValue(value, cancel, tracker); },
                 [&] { return write(errorResponse(answerId(value), RpcError{kInternalError, "Internal error", {}})); });
}

bool McpServer::rejectOversized() {
  return write(errorResponse(json::Value(), oversizedMessage()));
}

bool McpServer::handleValue(const json::Value& value, const Cancellation& cancel, CallTracker& tracker) {
  if (!value.isArray()) {
    json::Value response = answer(value, cancel, tracker);
    return response.isNull() || write(response);
  }
  // Only the first handshake revision takes batches.
  Era era;
  bool batches = !session_.eraOf(RpcMessage{}, era) && era.version == "2025-03-26";
  if (!batches || value.items().empty()) {
    return write(errorResponse(json::Value(), RpcError{kInvalidRequest, "Invalid Request: batches are not supported", {}}));
  }
  json::Value responses = json::Value::array();
  for (const json::Value& item : value.items()) {
    json::Value response = answer(item, cancel, tracker);
    if (!response.isNull()) responses.push(std::move(response));
  }
  return responses.items().empty() || write(responses);
}

json::Value McpServer::answer(const json::Value& value, const Cancellation& cancel, CallTracker& tracker) {
  RpcMessage message;
  bool ignored = false;
  if (std::optional<RpcError> error = readMessage(value, message, ignored)) {
    return errorResponse(answerId(value), *error);
  }
  if (ignored || !message.id) return json::Value();
  return dispatch(message, cancel, tracker);
}

json::Value McpServer::dispatch(const RpcMessage& message, const Cancellation& cancel, CallTracker& tracker) {
  const json::Value& id = *message.id;
  if (message.method == "initialize") {
    json::Value version;
    if (std::optional<RpcError> error = session_.initialize(message.params, version)) return errorResponse(id, *error);
    json::Value result = json::Value::object();
    result.set("protocolVersion", std::move(version));
    result.set("capabilities", capabilities());
    result.set("serverInfo", serverInfo());
    result.set("instructions", json::Value::string(serverInstructions()));
    return resultResponse(id, std::move(result));
  }
  Era era;
  std::optional<RpcError> eraError = session_.eraOf(message, era);
  if (message.method == "ping") {
    return resultResponse(id, !eraError && era.modern ? modern(json::Value::object()) : json::Value::object());
  }
  if (eraError) return errorResponse(id, *eraError);
  if (message.method == "server/discover" && era.modern) return resultResponse(id, discover());
  if (message.method == "tools/list") return resultResponse(id, listTools(era));
  if (message.method == "tools/call") return callTool(message, era, cancel, tracker);
  return errorResponse(id, RpcError{kMethodNotFound, "Method not found: " + message.method, {}});
}

json::Value McpServer::discover() const {
  json::Value result = json::Value::object();
  result.set("supportedVersions", modernVersions());
  result.set("capabilities", capabilities());
  result.set("instructions", json::Value::string(serverInstructions()));
  return modern(cacheable(std::move(result)));
}

json::Value McpServer::listTools(const Era& era) const {
  json::Value tools = json::Value::array();
  for (const Tool& tool : tools_) tools.push(toolDefinition(tool, era));
  json::Value result = json::Value::object();
  result.set("tools", std::move(tools));
  return era.modern ? modern(cacheable(std::move(result))) : result;
}

const Operation* McpServer::scopedOperation(std::string_view name) const {
  for (const Tool& tool : tools_) {
    if (tool.name == name) return tool.operation;
  }
  // A disabled operation is no tool, but a call of it gets the command line's
  // refusal with its reason.
  for (const Operation& operation : operations()) {
    if (!operation.enabled && toolName(operation) == name && inScope(scope_, operation)) return &operation;
  }
  return nullptr;
}

json::Value McpServer::callTool(const RpcMessage& message, const Era& era, const Cancellation& cancel,
                                CallTracker& tracker) {
  const json::Value& id = *message.id;
  const json::Value* name = message.params.find("name");
  if (name == nullptr || !name->isString()) {
    return errorResponse(id, RpcError{kInvalidParams, "Invalid params: name must be a string", {}});
  }
  const Operation* operation = scopedOperation(name->text());
  if (operation == nullptr) return errorResponse(id, unknownTool(name->text()));
  const json::Value* arguments = message.params.find("arguments");
  ToolCall call;
  if (std::optional<RpcError> error = readArguments(*operation, arguments ? *arguments : json::Value(), call)) {
    return errorResponse(id, *error);
  }
  CallOutcome outcome;
  if (!operation->enabled) {
    outcome.response = unavailable(*operation);
  } else {
    tracker.begin(id);
    outcome = runner_.run(*operation, std::move(call), cancel);
    if (tracker.end()) {
      // The client gave up on this call: no answer, but the outcome (and the
      // key that was sent) still reaches the log.
      if (outcome.response.failure) log_.write(failureLine(outcome) + "\n");
      return json::Value();
    }
  }
  json::Value result = toolResult(outcome, era);
  return resultResponse(id, era.modern ? modern(std::move(result)) : std::move(result));
}
