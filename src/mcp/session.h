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

struct Era {
  bool modern = false;
  std::string version;

  // From 2025-11-25 on, arguments a tool cannot take are refused by a tool
  // result the model sees, not by a protocol error.
  bool argumentErrorsAsResults() const;
};

class Session {
 public:
  // Negotiates the version `initialize` answers: the client's when it is a handshake
  // revision, otherwise the newest one.
  Rpc<json::Value> initialize(const json::Value& params);

  // The era a request is served in: the stateless revision when its `_meta`
  // names a version, else the negotiated handshake revision.
  Rpc<Era> eraOf(const RpcMessage& message) const;

 private:
  std::optional<std::string> negotiated_;
};

// The versions a request may name in `_meta`.
json::Value modernVersions();
