#pragma once

#include <string_view>
#include <vector>

#include "mcp/bridge.h"
#include "mcp/result_budget.h"
#include "mcp/session.h"
#include "mcp/tools.h"
#include "platform/stream.h"

// Follows the tool call in progress, so that a cancellation read while it runs
// can reach it.
class CallTracker {
 public:
  virtual ~CallTracker() = default;
  virtual void begin(const json::Value& id) = 0;
  // Ends the call; true when the client cancelled it meanwhile.
  virtual bool end() = 0;
};

// The message loop of the server, one input line at a time. Standard output
// carries protocol messages only; anything else goes to the log.
class McpServer {
 public:
  McpServer(Scope scope, OperationRunner& runner, OutStream& out, OutStream& log, ResultBudget budget = {});

  // Answers one line; false once the output can no longer be written.
  bool handleLine(std::string_view line, const Cancellation& cancel, CallTracker& tracker);
  bool handleValue(const json::Value& value, const Cancellation& cancel, CallTracker& tracker);
  // Answers a line that outgrew the message bound.
  bool rejectOversized();

 private:
  // The response to one message, or null for a notification or a cancelled call.
  json::Value answer(const json::Value& value, const Cancellation& cancel, CallTracker& tracker);
  json::Value dispatch(const RpcMessage& message, const Cancellation& cancel, CallTracker& tracker);
  json::Value discover() const;
  json::Value listTools(const Era& era) const;
  // The operation a call by `name` runs, or null when the scope does not reach it.
  const Operation* reachableOperation(std::string_view name) const;
  RpcError unreachable(std::string_view name, bool throughPair) const;
  json::Value callTool(const RpcMessage& message, const Era& era, const Cancellation& cancel,
                       CallTracker& tracker);
  json::Value callThroughPair(const json::Value& id, const json::Value& arguments, const Era& era,
                              const Cancellation& cancel, CallTracker& tracker);
  // Runs one operation with its tool arguments: the checks of their types,
  // then the pipeline. `prefix` goes before member names in errors.
  json::Value runTool(const json::Value& id, const Operation& operation, const json::Value& arguments,
                      std::string_view prefix, const Era& era, const Cancellation& cancel, CallTracker& tracker);
  json::Value answerWith(const json::Value& id, json::Value result, const Era& era) const;
  bool write(const json::Value& message);

  Scope scope_;
  std::vector<Tool> tools_;     // listed
  std::vector<Tool> unlisted_;  // reached through the discovery pair
  std::string instructions_;
  OperationRunner& runner_;
  OutStream& out_;
  OutStream& log_;
  Session session_;
  ResultBudget budget_;
};
