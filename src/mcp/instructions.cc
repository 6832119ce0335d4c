/*
 * Builds the instructions text an agent host gives its model from the tools this server offers,
 * whether listed directly or reached through the discovery pair. A fixed core about credentials,
 * refusals, ids and numbers is always present. Each other rule is appended only when an offered
 * tool makes it apply, such as a write, a confirmation or a row cut. Tools are named as the agent
 * must call them, so an unlisted one appears as call_operation followed by its name.
 */
#include "mcp/instructions.h"

#include <algorithm>

#include "mcp/continuation.h"
#include "mcp/control_arguments.h"
#include "mcp/discovery.h"
#include "platform/text.h"
#include "system/failure.h"
#include "system/pipeline.h"

namespace {

std::string exitText(Exit exit) { return std::to_string(exitCode(exit)); }

// What an idempotency key may be: "8 to 128 of A-Za-z0-9._:-".
std::string keyForm() {
  // Built from the length constants and character set rather than written out, so the text follows
  // any change to them.
  std::string form = std::to_string(kMinIdempotencyKeyLength);
  return form.append(" to ").append(std::to_string(kMaxIdempotencyKeyLength)).append(" of ").append(kKeyCharacters);
}

bool holds(const std::vector<Tool>& tools, std::string_view name) {
  return std::any_of(tools.begin(), tools.end(), [&](const Tool& tool) { return tool.name == name; });
}

// A rule applies when a tool in either list matches, since unlisted tools are still callable
// through call_operation.
template <class Pick>
bool anyOf(const std::vector<Tool>& listed, const std::vector<Tool>& unlisted, Pick pick) {
  return std::any_of(listed.begin(), listed.end(), pick) || std::any_of(unlisted.begin(), unlisted.end(), pick);
}

}  // namespace

std::string serverInstructions(const std::vector<Tool>& listed, const std::vector<Tool>& unlisted) {
  // A tool by the name the agent calls it: its own, or through call_operation.
  auto offered = [&](std::string_view name) { return holds(listed, name) || holds(unlisted, name); };
  // A listed name wins: a tool in both lists is named as its own tool, and one only unlisted comes
  // out as, for example, "call_operation auth_whoami".
  auto called = [&](std::string_view name) {
    return holds(listed, name) ? std::string(name) : std::string(kCallTool) + " " + std::string(name);
  };
  std::string text =
      "Velmora tools call the hosted application and data platform with the credential this server was started "
      "with; credentials never travel in tool arguments.";
  // The capabilities hint rides inside this sentence, so it is left out whenever auth_whoami is
  // not offered.
  if (offered("auth_whoami")) {
    text += " Before you read or change anything, confirm whom you act as with " + called("auth_whoami");
    if (offered("capabilities")) text += " and read the service limits with " + called("capabilities");
    text += ".";
  }
  text += " When a call is refused (exit " + exitText(Exit::Authentication) + " or " + exitText(Exit::Permission) +
          " in the error), stop and report it; do not look for another way round. Ids are JSON strings: pass them "
          "on unchanged, never as numbers, and pass exact decimals as strings too. In structuredContent a number a "
          "double cannot hold exactly arrives as a string holding its literal; the text block keeps every literal as "
          "the service sent it.";
  if (offered("field_list")) {
    text += " Address fields and records by id: record values are keyed by the field ids " + called("field_list") +
            " returns.";
  }
  // Dereferences tool.operation for every tool in both lists, so each Tool here must carry an
  // operation.
  if (anyOf(listed, unlisted, [](const Tool& tool) { return tool.operation->write; })) {
    text += " Preview every write that takes dryRun with dryRun: true first, then run it once with an "
            "idempotencyKey of your own (";
    text += keyForm();
    text += ") and reuse exactly that key for any retry; when no key is given, the one generated is returned in "
            "meta.idempotencyKey. A write that ends without a definite answer (exit " +
            exitText(Exit::Network) + ", " + exitText(Exit::Cancelled) + " or " + exitText(Exit::Timeout) +
            ", outcome UNKNOWN) must not be repeated blindly: look the resource up first and retry with the same key "
            "only if the write did not happen. After every write, read the object back.";
  }
  if (anyOf(listed, unlisted, [](const Tool& tool) { return needsConfirmation(*tool.operation); })) {
    text += " Revoking or deleting needs confirm: true.";
  }
  // The sentence is left open here: the record_list clause or a lone period closes it.
  text += " Say how complete your results are: meta.incomplete, a truncated or completeness marker, or a limit "
          "means you hold a sample, not a total";
  if (offered("record_list")) {
    text += "; " + called("record_list") + " with all: true follows every page up to " +
            platform::withThousandsCommas(kMaxAllRows) + " rows.";
  } else {
    text += ".";
  }
  if (anyOf(listed, unlisted, [](const Tool& tool) { return cutsRows(*tool.operation); })) {
    text += " A listing too large for one result shows the rows that fit and says so in meta.cut: call the tool "
            "again with the same arguments and cursor set to meta.cut.cursor for the rest.";
  }
  // The discovery pair is mentioned only when some operation is unlisted; otherwise every
  // operation already has its own tool.
  if (!unlisted.empty()) {
    text += " More operations than the tools listed: " + std::string(kDiscoverTool) +
            " lists them and shows one's inputSchema; " + kCallTool + " runs one with the same checks.";
  }
  return text;
}
