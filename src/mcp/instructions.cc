#include "mcp/instructions.h"

#include <string>

#include "system/failure.h"

namespace {

std::string exitText(Exit exit) { return std::to_string(exitCode(exit)); }

}  // namespace

const std::string& serverInstructions() {
  static const std::string text =
      std::string("Velmora tools call the hosted application and data platform with the credential this server "
                  "was started with; credentials never travel in tool arguments. Before you read or change "
                  "anything, confirm whom you act as with auth_whoami and read the service limits with "
                  "capabilities. When a call is refused (exit ") +
      exitText(Exit::Authentication) + " or " + exitText(Exit::Permission) +
      " in the error), stop and report it; do not look for another way round. "
      "Address fields and records by id; identifiers and exact decimals are strings, pass them on "
      "unchanged. Preview every write that takes dryRun with dryRun true first, then run it once with an "
      "idempotencyKey of your own (8 to 128 of A-Za-z0-9._:-) and reuse exactly that key for any retry; "
      "when no key is given, the one generated is returned in meta.idempotencyKey. A write that ends "
      "without a definite answer (exit " +
      exitText(Exit::Network) + ", " + exitText(Exit::Cancelled) + " or " + exitText(Exit::Timeout) +
      ", outcome UNKNOWN) must not be repeated blindly: look "
      "the resource up first and retry with the same key only if the write did not happen. Revoking or "
      "deleting needs confirm: true. After every write, read the object back. Say how complete your "
      "results are: meta.incomplete, a truncated or completeness marker, or a limit means you hold a "
      "sample, not a total; record_list with all: true follows every page up to 10,000 rows.";
  return text;
}
