#include "cli/help.h"

#include <algorithm>
#include <map>
#include <vector>

#include "cli/app.h"
#include "cli/commands.h"
#include "cli/handlers.h"
#include "system/settings.h"
#include "cli/usage.h"
#include "platform/json_writer.h"
#include "platform/text.h"

namespace {

const std::map<std::string, std::string> kTopics = {
    {"permissions",
     "New PATs follow current user/team permissions, including new resources. Legacy SCOPED keys also "
     "enforce saved actions and resource grants. User sessions follow current user permissions and "
     "cannot manage keys. All requests enforce tenant/team membership and live roles; no Skill or --yes "
     "flag expands access."},
    {"output",
     "Default JSON {ok,data,meta}. --output table|json|ndjson|csv. Errors and progress use stderr. IDs "
     "and exact decimals stay strings. TRUNCATED exits 8. record list --all follows one bounded "
     "snapshot; cursors expire after five minutes. CSV cells escape formula prefixes."},
    {"errors",
     "Exit codes: 0 success; 1 local/output; 2 arguments/unsupported; 3 authentication; 4 "
     "permission/not visible; 5 conflict; 6 quota; 7 network/unknown outcome; 8 incomplete; 9 "
     "cancelled; 10 timeout. Inspect the original resource/request after UNKNOWN; keep the original "
     "idempotency key."},
};

}  // namespace

namespace {

// "Exit codes: 0 success, 1 local, ..." from the exit classes.
std::string exitCodesLine() {
  std::string line = "Exit codes: ";
  for (const ExitClass& entry : kExitClasses) {
    if (entry.exit != Exit::Success) line += ", ";
    line += std::to_string(exitCode(entry.exit)) + " " + std::string(entry.word);
  }
  return line;
}

platform::json::Value pathParameters(const Operation& operation) {
  std::optional<std::vector<std::string>> names = pathParams(operation.path);
  if (!names) return platform::json::Value();
  platform::json::Value list = platform::json::Value::array();
  for (const std::string& name : *names) list.push(platform::json::Value::string(name));
  return list;
}

platform::json::Value contractOf(const Operation& operation) {
  platform::json::Value c = platform::json::Value::object();
  c.set("operation", operationRecord(operation));
  c.set("pathParameters", pathParameters(operation));
  c.set("inputSchema", operation.inputSchema);
  c.set("input", platform::json::Value::string("JSON object; explicit flags override input file"));
  c.set("outputEnvelope",
        platform::json::Value::array({platform::json::Value::string("ok"), platform::json::Value::string("data"),
                                      platform::json::Value::string("meta")}));
  c.set("additionalFlags", platform::json::Value::string("see help"));
  c.set("example", operation.example);
  return c;
}

platform::json::Value localContract(const std::string& command, const std::string& description) {
  platform::json::Value c = platform::json::Value::object();
  c.set("command", platform::json::Value::string(command));
  c.set("local", platform::json::Value::boolean(true));
  c.set("description", platform::json::Value::string(description));
  return c;
}

// The commands under a group word, one per line, or "" when there are none.
std::string listing(const std::string& topic) {
  const std::string prefix = topic + " ";
  std::vector<std::string> lines;
  for (const Operation& operation : operations()) {
    if (operation.command.starts_with(prefix)) {
      lines.push_back(operation.command + (operation.enabled ? "" : " [unavailable]"));
    }
  }
  for (const Command& command : commands()) {
    if (!command.summary.empty() && command.words.starts_with(prefix)) lines.emplace_back(command.words);
  }
  if (lines.empty()) return std::string();
  std::sort(lines.begin(), lines.end());
  return platform::join(lines, "\n") + "\n";
}

// The words after `help` or `schema`.
Words topicOf(const CommandContext& call) { return Words(call.words.begin() + 1, call.words.end()); }

}  // namespace

std::string operationHelp(const Operation& operation) {
  const std::string status = operation.enabled ? "Available" : "Unavailable: " + operation.reason;
  const std::string example = platform::json::write(operation.example, platform::json::Style::CompactHtml);
  std::optional<std::vector<std::string>> names = pathParams(operation.path);
  std::string page;
  for (const std::string& line : {
           "velmora " + operation.command,
           operation.description,
           "Status: " + status,
           "Required action: " + operation.scope,
           std::string("Access: keys follow current user/team permissions; legacy SCOPED keys add restrictions."),
           "Endpoint: " + operation.method + " " + operation.path + " (user sessions use /agent/v1)",
           std::string("Input: --data @file.json or --data '<JSON>'"),
           "Path parameters: " + (names ? platform::join(*names, ",") : std::string()) + " (use --id / --table)",
           std::string("Flags: --app --name --description --avatar --type --resource --resource-type --page "
                       "--page-size --limit --dry-run"),
           std::string("Global: --profile --base-url --tenant --team --output json|table|ndjson|csv --timeout"),
           std::string("Writes: use a stable --idempotency-key (8–128 characters) when required. Inspect "
                       "unknown outcomes before retrying."),
           "Input example: " + example,
           std::string("Output: {ok,data,meta}; errors go to stderr. Preserve IDs and exact decimals as strings."),
           exitCodesLine(),
           "Example: velmora " + operation.command + " --data '" + example + "'",
       }) {
    page += line;
    page += '\n';
  }
  return page;
}

// Contracts are machine-readable whatever --output asked for, and so carry no
// meta line on standard error.
int helpOn(App& app, const Words& words, bool contract) {
  // Empty words count too: "" then "record" is the topic " record".
  const std::string topic = platform::join(words, " ");
  if (topic.empty()) {
    if (contract) return app.result(catalogDocument(), std::nullopt, Format::Json);
    return app.finishIo(app.out().write(usageText()));
  }
  if (const Operation* operation = findOperation(topic)) {
    if (contract) return app.result(contractOf(*operation), std::nullopt, Format::Json);
    return app.finishIo(app.out().write(operationHelp(*operation)));
  }
  if (const Command* local = listedCommand(topic)) {
    if (contract) return app.result(localContract(topic, local->summary), std::nullopt, Format::Json);
    return app.finishIo(app.out().write("Usage: velmora " + topic + "\n" + local->summary + "\n"));
  }
  if (auto text = kTopics.find(topic); text != kTopics.end()) {
    return app.finishIo(app.out().write(text->second + "\n"));
  }
  if (std::string list = listing(topic); !list.empty()) return app.finishIo(app.out().write(list));
  return app.error(fail(Code::UnsupportedOperation, "Help topic not found"));
}

int help(const CommandContext& call) { return helpOn(call.app, topicOf(call), call.options.given(Flag::Json)); }
int schema(const CommandContext& call) { return helpOn(call.app, topicOf(call), true); }
