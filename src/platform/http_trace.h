#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "platform/http_message.h"

namespace platform {

// Writes the trace of one exchange through its sink: the method and URL,
// libcurl's own notes and the headers as they crossed the wire, the bodies
// (the first 4 KiB of each), the timings and the cause of a failure.
class HttpTracer {
 public:
  HttpTracer(const HttpTrace& sink, const HttpRequest& request) : sink_(sink), request_(request) {}

  // Notes the request and turns on libcurl's debug callback for the transfer.
  void attach(CURL* easy);
  // The end of the exchange: the body that came back, why the exchange failed
  // (empty `cause` when it did not) and the timings.
  void finish(CURL* easy, const HttpResponse& response, const std::string& cause);

 private:
  static int onDebug(CURL* easy, curl_infotype type, char* data, std::size_t size, void* user);
  void note(const std::string& text);
  void lines(const char* prefix, std::string text);
  void body(const char* prefix, const std::string& text);
  // Splits text that has been redacted already into prefixed lines.
  void emit(const char* prefix, std::string_view redacted);

  const HttpTrace& sink_;
  const HttpRequest& request_;
};

}  // namespace platform
