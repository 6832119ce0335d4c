/*
 * Chooses the protocol revision each request is answered in. `initialize` stores a handshake
 * revision in `negotiated_`; `eraOf` prefers a revision named in a request's `_meta` over it, and
 * turns the choice into an `Era` whose flags are fixed once.
 */
#include "mcp/session.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";

}  // namespace

const std::vector<std::string>& handshakeVersions() {
  static const std::vector<std::string> versions = {"2025-11-25", "2025-06-18", "2025-03-26"};
  return versions;
}

// Versions are same-width dates, so plain string order is date order. For "2025-03-26": no title,
// no structured content, no resource links (it sorts before "2025-06-18"), the dialect is named,
// and batches are on. For "2025-11-25": every flag but batches and the named dialect.
Era::Era(bool stateless, std::string revision) : modern(stateless), version(std::move(revision)) {
  bool first = version == "2025-03-26";
  bool latestHandshake = version == "2025-11-25";
  toolTitle = !first;
  structuredContent = !first;
  resourceLinks = modern || version >= "2025-06-18";
  schemaDialectNamed = !modern && !latestHandshake;
  batches = first;
  argumentErrorsAsResults = modern || latestHandshake;
}

platform::json::Value modernVersions() {
  return platform::json::Value::array({platform::json::Value::string(kModernVersion)});
}

// A missing or non-string version fails and leaves `negotiated_` as it was. An unknown one such as
// "2024-11-05" gets `known.front()`, and each later `initialize` overwrites the result.
Rpc<platform::json::Value> Session::initialize(const platform::json::Value& params) {
  const platform::json::Value* requested = params.find("protocolVersion");
  if (requested == nullptr || !requested->isString()) return invalidParams("protocolVersion must be a string");
  const std::vector<std::string>& known = handshakeVersions();
  bool supported = std::find(known.begin(), known.end(), requested->text()) != known.end();
  negotiated_ = supported ? requested->text() : known.front();
  return platform::json::Value::string(*negotiated_);
}

Rpc<Era> Session::eraOf(const RpcMessage& message) const {
  const platform::json::Value* meta = message.params.find("_meta");
  // A `_meta` that is not an object counts as absent, so the request falls back to the handshake
  // revision.
  const platform::json::Value* requested = meta != nullptr && meta->isObject() ? meta->find(kVersionKey) : nullptr;
  if (requested != nullptr) {
    if (!requested->isString()) return invalidParams(std::string(kVersionKey) + " must be a string");
    if (requested->text() != kModernVersion) {
      platform::json::Value data = platform::json::Value::object();
      data.set("supported", modernVersions());
      data.set("requested", *requested);
      return RpcError{kUnsupportedProtocolVersion, "Unsupported protocol version", std::move(data)};
    }
    const platform::json::Value* capabilities = meta->find(kCapabilitiesKey);
    if (capabilities == nullptr || !capabilities->isObject()) {
      return invalidParams(std::string(kCapabilitiesKey) + " must be an object");
    }
    return Era{true, kModernVersion};
  }
  // Without `_meta` and before any successful `initialize`, no era can be chosen.
  if (!negotiated_) {
    return RpcError{kInvalidRequest,
                    "Invalid Request: send initialize first, or name the protocol version in _meta", {}};
  }
  return Era{false, *negotiated_};
}
