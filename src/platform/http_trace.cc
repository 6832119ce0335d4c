/*
 * Turns one libcurl transfer into trace lines for an HttpTrace sink: attach logs the method and
 * URL and registers onDebug with this tracer as user data, onDebug routes libcurl's notes and
 * header blocks, and finish adds the body, failure cause and timings. Every text is redacted whole
 * first, then emit splits it into lines, drops a trailing CR, masks authorization values and
 * replaces control characters. The tracer keeps references to the sink and request, so both must
 * outlive the transfer.
 */
#include "platform/http_trace.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"

namespace platform {

namespace {

// Bodies are cut to this many bytes after redaction; finish still reports the full size.
constexpr std::size_t kTracedBodyBytes = 4096;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Case-insensitive, so "PROXY-AUTHORIZATION:" matches too.
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// Authorization values never show, whatever else the sink redacts: the scheme
// stays, the rest becomes "[REDACTED]".
std::string maskAuthorization(const std::string& line) {
  for (std::string_view name : {"authorization:", "proxy-authorization:"}) {
    if (!startsWithNoCase(line, name)) continue;
    // For "Authorization: Bearer abc" the scheme starts at 15 and the next space is at 21, giving
    // "Authorization: Bearer [REDACTED]".
    std::size_t scheme = line.find_first_not_of(' ', name.size());
    if (scheme == std::string::npos) return line;
    std::size_t end = line.find(' ', scheme);
    return line.substr(0, end == std::string::npos ? line.size() : end) + " [REDACTED]";
  }
  return line;
}

// Control characters of the wire would act on the terminal; they show as ".".
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto byte = static_cast<unsigned char>(c);
    // Tab stays as it is; DEL is replaced too.
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) c = '.';
  }
  return out;
}

// The first `limit` bytes, cut back to the start of a UTF-8 sequence.
std::string_view head(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string milliseconds(CURL* easy, CURLINFO info) {
  // If the query fails, micros stays 0 and the timing shows as "0.0 ms".
  curl_off_t micros = 0;
  curl_easy_getinfo(easy, info, &micros);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(micros) / 1000.0);
  return text;
}

}  // namespace

void HttpTracer::attach(CURL* easy) {
  note(request_.method + " " + request_.url);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onDebug);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
  // libcurl calls the debug function only when verbose output is on.
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
}

int HttpTracer::onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto* tracer = static_cast<HttpTracer*>(user);
  std::string text(data, size);
  switch (type) {
    case CURLINFO_TEXT:
      tracer->lines("* ", std::move(text));
      break;
    case CURLINFO_HEADER_OUT:
      tracer->lines("> ", std::move(text));
      // Outgoing data pieces fall to the default case, so the request body is traced whole right
      // after its headers.
      if (tracer->request_.body) tracer->body("> ", *tracer->request_.body);
      break;
    case CURLINFO_HEADER_IN:
      tracer->lines("< ", std::move(text));
      break;
    default:
      // Bodies are traced whole at the end; TLS records are not text.
      break;
  }
  // libcurl expects 0 from a debug callback.
  return 0;
}

void HttpTracer::finish(CURL* easy, const HttpResponse& response, const std::string& cause) {
  // A status of 0 means no response arrived, so there is no body to show.
  if (response.status > 0) {
    body("< ", response.body);
    std::string size = std::to_string(response.body.size()) + " bytes";
    if (response.body.size() > kTracedBodyBytes) size += ", the first " + std::to_string(kTracedBodyBytes) + " shown";
    note("response body: " + size);
  }
  if (!cause.empty()) lines("* ", "failed: " + cause);
  note("time: connect " + milliseconds(easy, CURLINFO_CONNECT_TIME_T) + ", tls " +
       milliseconds(easy, CURLINFO_APPCONNECT_TIME_T) + ", first byte " +
       milliseconds(easy, CURLINFO_STARTTRANSFER_TIME_T) + ", total " +
       milliseconds(easy, CURLINFO_TOTAL_TIME_T));
}

void HttpTracer::note(const std::string& text) { lines("* ", text); }

void HttpTracer::lines(const char* prefix, std::string text) {
  // Redaction sees the whole text before splitting, so a secret that spans a line break is still
  // matched.
  emit(prefix, sink_.redact ? sink_.redact(std::move(text)) : std::move(text));
}

void HttpTracer::body(const char* prefix, const std::string& text) {
  std::string redacted = sink_.redact ? sink_.redact(text) : text;
  emit(prefix, head(redacted, kTracedBodyBytes));
}

void HttpTracer::emit(const char* prefix, std::string_view redacted) {
  for (std::string_view line : split(redacted, '\n')) {
    // Header lines end in CRLF; the CR left after splitting on '\n' is dropped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) sink_.write(prefix + printable(maskAuthorization(std::string(line))));
  }
}

}  // namespace platform
