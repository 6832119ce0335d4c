/*
 * Reads JSON-RPC messages one input line at a time and answers each by its method: initialize
 * negotiates the revision the session keeps, ping, server/discover and tools/list are answered at
 * once, and tools/call is handed to the CallScheduler unless it sits in a batch. A handed-on call
 * comes back through answerCall and runCall, which lead through callTool, then callThroughPair for
 * the discovery pair, to runTool, where arguments are read and checked before the runner executes
 * the operation. The era the session gives decides whether results carry the stateless revision's
 * members and how refused arguments are answered. Every response goes out as one compact JSON
 * line; a call the client cancelled writes nothing.
 */
#include "mcp/server.h"

#include "system/pipeline.h"
#include "system/settings.h"
#include "mcp/argument_members.h"
#include "mcp/argument_types.h"
#include "mcp/continuation.h"
#include "mcp/discovery.h"
#include "mcp/failure_result.h"
#include "mcp/instructions.h"
#include "platform/json_writer.h"

namespace {

// One hour in milliseconds, sent as ttlMs by cacheable on the discovery answer and on the
// stateless revision's tool list.
constexpr long long kToolListTtlMs = 3600000;

// The name and version sent in the initialize result and, through modern, in the _meta of
// stateless results.
platform::json::Value serverInfo() {
  platform::json::Value info = platform::json::Value::object();
  info.set("name", platform::json::Value::string("velmora"));
  info.set("version", platform::json::Value::string(kVersion));
  return info;
}

// listChanged is false: tools_ and unlisted_ are set only in the constructor, so the tool list
// never changes while the server runs.
platform::json::Value capabilities() {
  platform::json::Value tools = platform::json::Value::object();
  tools.set("listChanged", platform::json::Value::boolean(false));
  platform::json::Value all = platform::json::Value::object();
  all.set("tools", std::move(tools));
  return all;
}

// The members every result of the stateless revision carries.
platform::json::Value modern(platform::json::Value result) {
  result.set("resultType", platform::json::Value::string("complete"));
  platform::json::Value meta = platform::json::Value::object();
  meta.set("io.modelcontextprotocol/serverInfo", serverInfo());
  result.set("_meta", std::move(meta));
  return result;
}

// Applied only to the discovery answer and to the stateless revision's tool list, the two answers
// a client may cache.
platform::json::Value cacheable(platform::json::Value result) {
  result.set("ttlMs", platform::json::Value::integer(kToolListTtlMs));
  result.set("cacheScope", platform::json::Value::string("public"));
  return result;
}

// The arguments of a call that gave none.
const platform::json::Value& absent() {
  static const platform::json::Value none;
  return none;
}

}  // namespace

// If scopedTools fails, tools_ stays empty but unlisted_ is still filled; instructions_ must come
// last, since it is built from both lists.
McpServer::McpServer(Scope scope, OperationRunner& runner, platform::OutStream& out, platform::OutStream& log,
                     ResultBudget budget)
    : scope_(std::move(scope)), runner_(runner), out_(out), log_(log), budget_(std::move(budget)) {
  // The command line checked the scope before the server was made.
  Result<std::vector<Tool>> listed = scopedTools(scope_);
  if (listed.ok()) tools_ = std::move(listed.value());
  unlisted_ = unlistedTools(scope_);
  instructions_ = serverInstructions(tools_, unlisted_);
}

bool McpServer::write(const platform::json::Value& message) {
  // Compact style keeps the message free of line breaks, so the trailing newline alone ends it;
  // the stream's result is what handleLine and answerCall pass back as false.
  return out_.write(platform::json::write(message, platform::json::Style::Compact) + "\n");
}

bool McpServer::handleLine(std::string_view line, CallScheduler& calls) {
  // Declared outside the lambda so the fallback can still answer with the id of a message that was
  // decoded before something escaped; if decoding itself failed, it is still null and the error
  // carries a null id.
  platform::json::Value value;
  // What escapes a message, its reading included, fails that message alone;
  // the server stays up.
  return guarded(
      [&] {
        Rpc<platform::json::Value> decoded = decodeLine(line);
        // A line that cannot be decoded has no id to read, so its error goes out with a null id.
        if (!decoded.ok()) return write(errorResponse(platform::json::Value(), decoded.failure()));
        value = std::move(decoded.value());
        return handleValue(value, calls);
      },
      [&] { return write(errorResponse(answerId(value), RpcError{kInternalError, "Internal error", {}})); });
}

bool McpServer::rejectOversized() {
  // The oversized line is never parsed, so its id is unknown and the error carries null.
  return write(errorResponse(platform::json::Value(), oversizedMessage()));
}

void McpServer::resetSession() { session_ = Session(); }

bool McpServer::handleValue(const platform::json::Value& value, CallScheduler& calls) {
  if (!value.isArray()) {
    // A null response, from a notification or a call handed to the scheduler, writes nothing and
    // still counts as success.
    platform::json::Value response = answer(value, calls, false);
    return response.isNull() || write(response);
  }
  // Only the first handshake revision takes batches.
  Rpc<Era> era = session_.eraOf(RpcMessage{});
  bool batches = era.ok() && era.value().batches;
  // An empty array is refused with one error and a null id even where batches are taken.
  if (!batches || value.items().empty()) {
    return write(errorResponse(platform::json::Value(),
                               RpcError{kInvalidRequest, "Invalid Request: batches are not supported", {}}));
  }
  platform::json::Value responses = platform::json::Value::array();
  for (const platform::json::Value& item : value.items()) {
    // Batched, so a tool call runs on this thread and its answer joins the array; notifications
    // add nothing, and a batch of notifications alone writes nothing.
    platform::json::Value response = answer(item, calls, true);
    if (!response.isNull()) responses.push(std::move(response));
  }
  return responses.items().empty() || write(responses);
}

platform::json::Value McpServer::answer(const platform::json::Value& value, CallScheduler& calls, bool batched) {
  Rpc<std::optional<RpcMessage>> message = readMessage(value);
  // A message that cannot be read is answered with whatever id answerId still finds in the raw
  // value.
  if (!message.ok()) return errorResponse(answerId(value), message.failure());
  // No message, or one without an id, is a notification: it gets no response.
  if (!message.value() || !message.value()->id) return platform::json::Value();
  return dispatch(*message.value(), calls, batched);
}

platform::json::Value McpServer::dispatch(const RpcMessage& message, CallScheduler& calls, bool batched) {
  const platform::json::Value& id = *message.id;
  // Handled before eraOf, since the handshake is what gives the session its era.
  if (message.method == "initialize") {
    Rpc<platform::json::Value> version = session_.initialize(message.params);
    if (!version.ok()) return errorResponse(id, version.failure());
    platform::json::Value result = platform::json::Value::object();
    result.set("protocolVersion", std::move(version.value()));
    result.set("capabilities", capabilities());
    result.set("serverInfo", serverInfo());
    result.set("instructions", platform::json::Value::string(instructions_));
    return resultResponse(id, std::move(result));
  }
  Rpc<Era> served = session_.eraOf(message);
  // Answered even when the era is unknown; only a known stateless era adds the modern members.
  if (message.method == "ping") {
    return resultResponse(id, served.ok() && served.value().modern ? modern(platform::json::Value::object())
                                                                   : platform::json::Value::object());
  }
  if (!served.ok()) return errorResponse(id, served.failure());
  const Era& era = served.value();
  // Outside the stateless revision server/discover falls through to Method not found.
  if (message.method == "server/discover" && era.modern) return resultResponse(id, discover());
  if (message.method == "tools/list") return resultResponse(id, listTools(era));
  if (message.method == "tools/call") {
    // In a batch the answer is needed now, so the call runs here; otherwise null is returned and
    // answerCall writes the answer once the call has run.
    if (batched) return calls.runHere(PendingCall{message, era});
    calls.start(PendingCall{message, era});
    return platform::json::Value();
  }
  return errorResponse(id, RpcError{kMethodNotFound, "Method not found: " + message.method, {}});
}

platform::json::Value McpServer::discover() const {
  platform::json::Value result = platform::json::Value::object();
  result.set("supportedVersions", modernVersions());
  result.set("capabilities", capabilities());
  result.set("instructions", platform::json::Value::string(instructions_));
  // cacheable first, then modern, so the answer carries both sets of members.
  return modern(cacheable(std::move(result)));
}

platform::json::Value McpServer::listTools(const Era& era) const {
  platform::json::Value tools = platform::json::Value::array();
  for (const Tool& tool : tools_) tools.push(toolDefinition(tool, era));
  // The discover and call pair are listed only when some tool is reached through them;
  // callDefinition is given the unlisted tools.
  if (!unlisted_.empty()) {
    tools.push(discoverDefinition(era));
    tools.push(callDefinition(unlisted_, era));
  }
  platform::json::Value result = platform::json::Value::object();
  result.set("tools", std::move(tools));
  // The older revisions get the plain list, without cache or _meta members.
  return era.modern ? modern(cacheable(std::move(result))) : result;
}

const Operation* McpServer::reachableOperation(std::string_view name) const {
  // A disabled operation is no tool, but a call of it gets the command line's
  // refusal with its reason.
  for (const Operation& operation : operations()) {
    if (toolName(operation) == name && reachableIn(scope_, operation)) return &operation;
  }
  return nullptr;
}

std::optional<RpcError> McpServer::keptOut(std::string_view name) const {
  for (const Operation& operation : operations()) {
    // Only an enabled write under --read-only is refused this way; any other unreachable name
    // yields none.
    if (scope_.readOnly && operation.write && operation.enabled && toolName(operation) == name) {
      return invalidParams(std::string(name) + " writes, and this server only reads (--read-only); nothing was sent");
    }
  }
  return std::nullopt;
}

platform::json::Value McpServer::answerWith(const platform::json::Value& id, platform::json::Value result,
                                            const Era& era) const {
  // The stateless revision wraps the result in its members; the others send it as it is.
  return resultResponse(id, era.modern ? modern(std::move(result)) : std::move(result));
}

platform::json::Value McpServer::refuseArguments(const platform::json::Value& id, ArgumentError error,
                                                 const Era& era) const {
  Rpc<platform::json::Value> answer = refusalAnswer(std::move(error), era);
  // refusalAnswer can itself fail, and then the call gets a JSON-RPC error instead of a tool
  // result.
  if (!answer.ok()) return errorResponse(id, answer.failure());
  return answerWith(id, std::move(answer.value()), era);
}

platform::json::Value McpServer::runCall(const PendingCall& call, const platform::Cancellation& cancel) {
  return callTool(call.message, call.era, cancel);
}

bool McpServer::answerCall(const PendingCall& call, const platform::Cancellation& cancel) {
  // As on the loop: what escapes a call fails that call alone.
  return guarded(
      [&] {
        platform::json::Value response = runCall(call, cancel);
        return response.isNull() || write(response);
      },
      [&] { return write(errorResponse(*call.message.id, RpcError{kInternalError, "Internal error", {}})); });
}

platform::json::Value McpServer::callTool(const RpcMessage& message, const Era& era,
                                          const platform::Cancellation& cancel) {
  const platform::json::Value& id = *message.id;
  const platform::json::Value* name = message.params.find("name");
  // A missing or non-string name is a JSON-RPC error, not a tool result, in every era.
  if (name == nullptr || !name->isString()) return errorResponse(id, invalidParams("name must be a string"));
  const platform::json::Value* given = message.params.find("arguments");
  // Missing arguments become the null value, so every later check sees the same thing for a call
  // that gave none.
  const platform::json::Value& arguments = given != nullptr ? *given : absent();
  // The pair's names are taken only while unlisted tools exist; otherwise they are looked up like
  // any other tool name.
  if (!unlisted_.empty() && name->text() == kDiscoverTool) {
    Discovery found = discoverOperations(unlisted_, arguments, era);
    if (found.error) return refuseArguments(id, std::move(*found.error), era);
    // The discovery answer passes through the result budget like any tool result.
    return answerWith(id, budgetedContent(std::move(found.structured), budget_, era), era);
  }
  if (!unlisted_.empty() && name->text() == kCallTool) return callThroughPair(id, arguments, era, cancel);
  const Operation* operation = reachableOperation(name->text());
  if (operation == nullptr) {
    std::optional<RpcError> refused = keptOut(name->text());
    RpcError unknown{kInvalidParams, "Unknown tool: " + std::string(name->text()), {}};
    // The read-only refusal, when there is one, takes precedence over Unknown tool.
    return errorResponse(id, refused ? *refused : unknown);
  }
  return runTool(id, *operation, arguments, "", era, cancel);
}

platform::json::Value McpServer::callThroughPair(const platform::json::Value& id,
                                                 const platform::json::Value& arguments, const Era& era,
                                                 const platform::Cancellation& cancel) {
  // Null arguments pass here; with no members, the name check below then refuses them.
  if (!arguments.isNull() && !arguments.isObject()) {
    return refuseArguments(id, argumentError("", "arguments must be an object",
                                             "Pass the arguments as one JSON object: name and arguments."), era);
  }
  if (std::optional<ArgumentError> error = checkArgumentTypes(callSchema(), arguments)) {
    return refuseArguments(id, std::move(*error), era);
  }
  for (const platform::json::Member& member : arguments.members()) {
    // Only name and arguments are allowed; the first other member refuses the whole call.
    if (member.first != kOperationArgument && member.first != kArgumentsArgument) {
      std::string unknown(member.first);
      return refuseArguments(id, argumentError(unknown, std::string(kCallTool) + " takes no argument " + unknown,
                                               "Leave " + unknown + " out: " + kCallTool +
                                                   " takes name and arguments; the operation's own go in arguments."),
                             era);
    }
  }
  const platform::json::Value* name = arguments.find(kOperationArgument);
  if (name == nullptr) {
    return refuseArguments(id, argumentError(kOperationArgument, std::string(kCallTool) + " needs name",
                                             std::string("Pass name: an operation as ") + kDiscoverTool +
                                                 " lists it."),
                           era);
  }
  const Operation* operation = reachableOperation(name->text());
  if (operation == nullptr) {
    // A write this server does not run is refused as the tool choice it is;
    // a name that is no operation is an argument the model can correct.
    if (std::optional<RpcError> refused = keptOut(name->text())) return errorResponse(id, *refused);
    return refuseArguments(id, argumentError(kOperationArgument, "no operation " + std::string(name->text()) + "; " +
                                                                     kDiscoverTool + " lists them",
                                             std::string("Pass name as ") + kDiscoverTool + " lists it."),
                           era);
  }
  const platform::json::Value* inner = arguments.find(kArgumentsArgument);
  // kArgumentsArgument becomes the prefix, so errors name the inner members as they sit under
  // arguments.
  return runTool(id, *operation, inner != nullptr ? *inner : absent(), kArgumentsArgument, era, cancel);
}

platform::json::Value McpServer::runTool(const platform::json::Value& id, const Operation& operation,
                                         const platform::json::Value& arguments, std::string_view prefix,
                                         const Era& era, const platform::Cancellation& cancel) {
  // Arguments are read before anything else, so even a call of a disabled operation is refused for
  // arguments that cannot be read.
  Result<ToolCall, ArgumentError> read = readArguments(operation, arguments);
  if (!read.ok()) return refuseArguments(id, read.failure(), era);
  ToolCall& call = read.value();
  CallOutcome outcome;
  // A disabled operation answers with its unavailability as a tool result, before type checks and
  // before anything is sent.
  if (!operation.enabled) {
    outcome.response = unavailable(operation);
    return answerWith(id, toolResult(outcome, era), era);
  }
  // Arguments left out are none at all.
  static const platform::json::Value none = platform::json::Value::object();
  // A call without arguments is checked, and its listing started, with an empty object rather than
  // null.
  const platform::json::Value& given = arguments.isNull() ? none : arguments;
  if (std::optional<ArgumentError> error = checkArgumentTypes(inputSchema(operation), given, prefix)) {
    return refuseArguments(id, std::move(*error), era);
  }
  ListingCall listing;
  // listing is filled by startListing only for operations that cut rows, and budgetedResult gets
  // it only then.
  bool listed = cutsRows(operation);
  if (listed) {
    if (MaybeFailure refused = startListing(operation, toolName(operation), given, budget_, call, listing)) {
      outcome.response.failure = std::move(refused);
      return answerWith(id, budgetedResult(std::move(outcome), nullptr, budget_, era, log_), era);
    }
  }
  // A missing or unknown argument is refused as every other argument is, in
  // the revisions that show refusals to the model.
  if (era.argumentErrorsAsResults) {
    if (std::optional<ArgumentError> error = checkArgumentMembers(operation, call, prefix)) {
      return refuseArguments(id, std::move(*error), era);
    }
  }
  // run takes the call by move; call must not be used after this line.
  outcome = runner_.run(operation, std::move(call), cancel);
  // Only the client's cancellation cancels a call of the server.
  if (cancel.cancelled()) {
    // The client gave up on this call: no answer, but the outcome (and the
    // key that was sent) still reaches the log.
    if (outcome.response.failure) {
      std::string line = errorLine(failedCall(std::move(outcome.response), std::move(outcome.generatedKey)).envelope);
      log_.write(line.append("\n"));
    }
    return platform::json::Value();
  }
  // The answer goes through the result budget, with the listing state when rows were cut.
  return answerWith(id, budgetedResult(std::move(outcome), listed ? &listing : nullptr, budget_, era, log_), era);
}
