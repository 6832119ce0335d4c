#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mcp/jsonrpc.h"

// The two eras of the protocol on one stdio connection: the stateless
// revision, whose every request names its version in `_meta`, and the 2025
// revisions, which open with the `initialize` handshake.

inline constexpr const char* kModernVersion = "2026-07-28";

// The handshake revisions, newest first.
const std::vector<std::string>& handshakeVersions();

// A revision and what it changes in the answers, decided once when the era
// is chosen, so that no answer compares version strings.
struct Era {
  Era() = default;
  Era(bool stateless, std::string revision);

  bool modern = false;
  std::string version;

  // A tool's title stands beside its name; the first handshake revision
  // carries it among the annotations instead.
  bool toolTitle = false;
  // A tool result carries its structured form next to the text.
  bool structuredContent = false;
  // A tool result may point at a file by a resource link.
  bool resourceLinks = false;
  // An input schema names its dialect in "$schema"; later revisions read a
  // schema without it as 2020-12, the catalog's own dialect.
  bool schemaDialectNamed = false;
  // An array of requests on one line is answered as a batch.
  bool batches = false;
  // Arguments a tool cannot take are refused by a tool result the model
  // sees, not by a protocol error.
  bool argumentErrorsAsResults = false;
};

class Session {
 public:
  // Negotiates the version `initialize` answers: the client's when it is a handshake
  // revision, otherwise the newest one.
  Rpc<platform::json::Value> initialize(const platform::json::Value& params);

  // The era a request is served in: the stateless revision when its `_meta`
  // names a version, else the negotiated handshake revision.
  Rpc<Era> eraOf(const RpcMessage& message) const;

 private:
  std::optional<std::string> negotiated_;
};

// The versions a request may name in `_meta`.
platform::json::Value modernVersions();
