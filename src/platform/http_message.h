#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The values one HTTP exchange is made of, shared by the exchange and its trace.

// Where the trace of an exchange goes, one line at a time: "* " notes of the
// transport, "> " what was sent, "< " what came back. The exchange only hands
// lines over; the owner of the sink decides where they are written.
struct HttpTrace {
  // Applied to every text from or for the wire before it is cut or split into
  // lines, so that a secret never shows, not even in part.
  std::function<std::string(std::string)> redact;
  std::function<void(const std::string& line)> write;
};

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;   // none: no body is sent
  std::chrono::steady_clock::time_point deadline;
  std::size_t maxBody = 0;           // more than this many body bytes is an error
  const HttpTrace* trace = nullptr;  // none: no trace
  // Where the body goes as it arrives, instead of into the response; the
  // bound on its size holds all the same.
  std::function<void(std::string_view piece)> bodySink;
};

enum class HttpOutcome {
  Response,     // status and headers arrived, and the whole body within the bound
  BodyFailed,   // status and headers arrived, but the body failed, ran late or was too large
  NoResponse,   // no answer: connection, TLS or protocol failure
  Cancelled,    // no answer: the run was interrupted
  TimedOut,     // no answer: the deadline passed
  BadRequest    // the request could not be formed (URL or method)
};

// Why an exchange got no answer, as far as the transport can tell.
enum class HttpFailure {
  None,
  ConnectionRefused,
  NameLookup,
  Tls,
  Proxy,
  ConnectionReset,
  Timeout,
  Other,
};

struct HttpResponse {
  HttpOutcome outcome = HttpOutcome::NoResponse;
  HttpFailure failure = HttpFailure::None;  // set when no answer came
  long status = 0;
  std::string body;
  // Response header values by lower-case name; the first of repeated headers.
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(const std::string& lowerCaseName) const {
    for (const auto& [name, value] : headers) {
      if (name == lowerCaseName) return value;
    }
    return std::string();
  }
};

}  // namespace platform
