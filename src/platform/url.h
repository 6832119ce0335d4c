#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// The parts of scheme://[userinfo@]host[:port][/path][?query][#fragment], or
// of an opaque form such as "mailto:x".
struct Url {
  std::string scheme;    // lower case; empty when the text has none
  std::string opaque;    // what follows "scheme:" when no "/" does
  bool hasUser = false;  // the authority holds user information ("@")
  std::string host;      // host and port as written, escapes decoded
  std::string path;      // escapes decoded
  std::string rawPath;   // as written
  std::string query;     // as written, without the "?"
  std::string fragment;  // escapes decoded, without the "#"
};

// Parses `text`; nothing when it is not a URL (control characters, a bad
// escape, a bad port, a malformed host or IPv6 literal, a colon in the first
// segment of a relative path).
std::optional<Url> parse(std::string_view text);

// The path in escaped form: as written when that is a valid encoding of the
// path, else the path with every character escaped that needs it.
std::string escapedPath(const Url& url);

// A host (with its port) without the port and without the brackets of an
// IPv6 literal.
std::string hostName(std::string_view host);

// A decoded host with every letter in lower case, non-ASCII ones included.
std::string lowerHost(std::string_view host);

// A decoded host escaped for writing back into a URL.
std::string escapedHost(std::string_view host);

// True when `text` is an IPv4 address in 127.0.0.0/8, or the IPv6 address ::1
// (also written as an IPv4-mapped loopback address).
bool isLoopbackAddress(std::string_view text);

}  // namespace platform::url
