#pragma once

#include <string_view>
#include <vector>

#include "mcp/argument_errors.h"
#include "mcp/bridge.h"
#include "mcp/result_budget.h"
#include "mcp/session.h"
#include "mcp/tools.h"
#include "platform/stream.h"

// A tool call as the loop took it: the request and the era it was read in,
// fixed then, since only the loop reads the session.
struct PendingCall {
  RpcMessage message;
  Era era;
};

// Where the loop hands the tool calls it reads, so that it answers every
// other request while they run.
class CallScheduler {
 public:
  virtual ~CallScheduler() = default;
  // Hands the call on; its answer is written once it has run (`answerCall`).
  virtual void start(PendingCall call) = 0;
  // Runs the call on this thread, cancellable as any other, and returns its
  // response (`runCall`): the calls of a batch are answered together.
  virtual platform::json::Value runHere(const PendingCall& call) = 0;
};

// The message loop of the server, one input line at a time, and the running
// of the tool calls it hands on. Standard output carries protocol messages
// only; anything else goes to the log. The calls run on several threads at
// once: `out` and `log` must keep each write whole (LockedOutStream), and
// `runner` must take calls side by side.
class McpServer {
 public:
  McpServer(Scope scope, OperationRunner& runner, platform::OutStream& out, platform::OutStream& log,
            ResultBudget budget = {});

  // Answers one line; false once the output can no longer be written.
  bool handleLine(std::string_view line, CallScheduler& calls);
  bool handleValue(const platform::json::Value& value, CallScheduler& calls);
  // Answers a line that outgrew the message bound.
  bool rejectOversized();
  // Forgets the revision a handshake negotiated, the only state a message
  // leaves behind, as a new connection starts with none: for a harness that
  // feeds one server many connections, each on its own.
  void resetSession();
  // The response to a tool call, null when the client cancelled it.
  platform::json::Value runCall(const PendingCall& call, const platform::Cancellation& cancel);
  // Runs a tool call and writes its answer; false once the output can no
  // longer be written.
  bool answerCall(const PendingCall& call, const platform::Cancellation& cancel);

 private:
  // The response to one message, or null for a notification or a cancelled call.
  // `batched`: the answers are written together, so a call runs here too.
  platform::json::Value answer(const platform::json::Value& value, CallScheduler& calls, bool batched);
  platform::json::Value dispatch(const RpcMessage& message, CallScheduler& calls, bool batched);
  platform::json::Value discover() const;
  platform::json::Value listTools(const Era& era) const;
  // The operation a call by `name` runs, or null when the scope does not reach it.
  const Operation* reachableOperation(std::string_view name) const;
  // The refusal of a write that --read-only keeps out, or none.
  std::optional<RpcError> keptOut(std::string_view name) const;
  platform::json::Value callTool(const RpcMessage& message, const Era& era, const platform::Cancellation& cancel);
  platform::json::Value callThroughPair(const platform::json::Value& id, const platform::json::Value& arguments,
                                        const Era& era, const platform::Cancellation& cancel);
  // Runs one operation with its tool arguments: the checks of their types,
  // then the pipeline. `prefix` goes before member names in errors.
  platform::json::Value runTool(const platform::json::Value& id, const Operation& operation,
                                const platform::json::Value& arguments, std::string_view prefix, const Era& era,
                                const platform::Cancellation& cancel);
  platform::json::Value answerWith(const platform::json::Value& id, platform::json::Value result, const Era& era) const;
  // The answer to a call whose arguments cannot be taken, as `era` gives it:
  // a tool result with isError, or JSON-RPC -32602.
  platform::json::Value refuseArguments(const platform::json::Value& id, ArgumentError error, const Era& era) const;
  bool write(const platform::json::Value& message);

  Scope scope_;
  std::vector<Tool> tools_;     // listed
  std::vector<Tool> unlisted_;  // reached through the discovery pair
  std::string instructions_;
  OperationRunner& runner_;
  platform::OutStream& out_;
  platform::OutStream& log_;
  Session session_;
  ResultBudget budget_;
};
