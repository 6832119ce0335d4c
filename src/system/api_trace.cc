#include "system/api_trace.h"

#include "system/redact.h"

namespace {

// The user part of every URL in `text` ("scheme://user:password@host"), such
// as a proxy's, which the transport's own notes repeat as given.
std::string redactUserinfo(std::string text) {
  std::size_t at = 0;
  while ((at = text.find("://", at)) != std::string::npos) {
    std::size_t start = at + 3;
    std::size_t end = text.find_first_of("@/ \t'\"", start);
    if (end != std::string::npos && text[end] == '@' && end > start) {
      text.replace(start, end - start, "[REDACTED]");
      end = start + 10;
    }
    at = start;
  }
  return text;
}

}  // namespace

std::optional<platform::HttpTrace> apiTrace(const std::string& debug, platform::OutStream& err,
                                            const std::string& credential) {
  if (debug != "api") return std::nullopt;
  platform::HttpTrace trace;
  trace.redact = [credential](std::string text) {
    return redact(redactUserinfo(redactEscapedSecret(text, credential)));
  };
  // A trace line that cannot be written is dropped, like the error line.
  trace.write = [&err](const std::string& line) { err.write(line + "\n"); };
  return trace;
}
