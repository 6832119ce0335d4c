// The MCP message loop over arbitrary input lines: whatever arrives, the
// server answers with well-formed lines and stays up. Tool calls reach a fake
// pipeline, so nothing leaves the process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mcp/continuation.h"
#include "mcp/server.h"
#include "platform/json_reader.h"

namespace {

class CannedRunner : public OperationRunner {
 public:
  CallOutcome run(const Operation& operation, ToolCall call, const platform::Cancellation&) override {
    CallOutcome outcome;
    if (!call.body.members().empty()) {
      outcome.response.failure = fail(Code::InvalidArgument, "命令不支持输入字段 " + std::string(call.body.members()[0].first));
      return outcome;
    }
    platform::json::Value data = platform::json::Value::object();
    data.set("operation", platform::json::Value::string(operation.operationId));
    data.set("truncated", platform::json::Value::boolean(operation.write));
    // Listings answer more rows than the smallest budget holds, so that they are cut.
    if (cutsRows(operation)) {
      platform::json::Value rows = platform::json::Value::array();
      for (int n = 0; n < 60; ++n)
        rows.push(platform::json::Value::string("row " + std::to_string(n) + std::string(90, '.')));
      data.set("rows", std::move(rows));
      data.set("nextCursor", platform::json::Value::string("next"));
    }
    outcome.response.data = std::move(data);
    if (call.controls.idempotencyKey.empty()) outcome.generatedKey = "generated-key";
    return outcome;
  }
};

// Runs every call where it is handed on, as a pool of workers would.
class InlineCalls : public CallScheduler {
 public:
  explicit InlineCalls(McpServer& server) : server_(server) {}
  void start(PendingCall call) override { server_.answerCall(call, platform::Cancellation()); }
  platform::json::Value runHere(const PendingCall& call) override {
    return server_.runCall(call, platform::Cancellation());
  }

 private:
  McpServer& server_;
};

// A server for one scope, built once: what it is made of stays as it was
// made, and the session, the only state a message leaves behind, starts
// afresh for every input, so that each input is on its own.
struct Served {
  explicit Served(bool readOnly) : server(scopeOf(readOnly), runner, out, log, ResultBudget{kMinResultBytes, {}}) {}

  static Scope scopeOf(bool readOnly) {
    Scope scope;
    scope.readOnly = readOnly;
    return scope;
  }

  CannedRunner runner;
  platform::StringOutStream out;
  platform::StringOutStream log;
  McpServer server;
  InlineCalls calls{server};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Served writes(false);
  static Served readOnly(true);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Served& served = size % 2 == 1 ? readOnly : writes;
  served.server.resetSession();
  served.out.text.clear();
  served.log.text.clear();
  while (!input.empty()) {
    std::size_t newline = input.find('\n');
    served.server.handleLine(input.substr(0, newline), served.calls);
    if (newline == std::string_view::npos) break;
    input.remove_prefix(newline + 1);
  }
  // Every answer is one JSON line.
  std::string_view answers(served.out.text);
  while (!answers.empty()) {
    std::size_t newline = answers.find('\n');
    if (newline == std::string_view::npos) std::abort();
    platform::json::ReadError err;
    if (!platform::json::check(answers.substr(0, newline), &err)) std::abort();
    answers.remove_prefix(newline + 1);
  }
  return 0;
}
