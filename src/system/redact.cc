#include "system/redact.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "system/credential_form.h"
#include "system/names.h"
#include "system/settings.h"
#include "platform/json_reader.h"
#include "platform/json_string.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";
// The shortest run of key characters in each of a token's three segments.
constexpr std::size_t kTokenRun = 6;

// Any number of digits, a leading zero too, and more key characters may
// follow and stay: looser than the credential check, to catch keys in text.
std::size_t keyAt(std::string_view s, std::size_t at) {
  std::optional<AccessKeyShape> shape = accessKeyAt(s.substr(at));
  return shape ? shape->length : 0;
}

std::string redactKeys(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = s.find(kKeyPrefix, i);
    if (next == std::string_view::npos) break;
    std::size_t n = keyAt(s, next);
    if (n == 0) {
      out.append(s.substr(i, next + 1 - i));
      i = next + 1;
      continue;
    }
    out.append(s.substr(i, next - i));
    out.append(kRedacted);
    i = next + n;
  }
  out.append(s.substr(i));
  return out;
}

std::size_t runEnd(std::string_view s, std::size_t i) {
  while (i < s.size() && isNameChar(s[i])) ++i;
  return i;
}

// Three runs of six or more key characters joined by single dots. A match can
// only begin where a run begins, and each of its runs is a whole run, so every
// run is measured at most three times.
//
// The line is serialised JSON, so a run can begin inside an escape sequence
// (the "u0026" of "\u0026"). Such a match keeps the escape's characters and
// replaces the rest: they are the writer's syntax, not the credential, and
// cutting them off would leave a lone backslash and a line that no longer
// reads as JSON.
std::string redactTokens(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t escapeEnd = 0;  // just past the last escape sequence seen
  std::size_t i = 0;
  auto dotAfter = [&](std::size_t end) { return end < s.size() && s[end] == '.'; };
  while (i < s.size()) {
    if (!isNameChar(s[i])) {
      if (s[i] == '\\' && i >= escapeEnd) escapeEnd = i + (i + 1 < s.size() && s[i + 1] == 'u' ? 6 : 2);
      ++i;
      continue;
    }
    std::size_t end1 = runEnd(s, i);
    if (end1 - i >= kTokenRun && dotAfter(end1)) {
      std::size_t end2 = runEnd(s, end1 + 1);
      if (end2 - end1 - 1 >= kTokenRun && dotAfter(end2)) {
        std::size_t end3 = runEnd(s, end2 + 1);
        if (end3 - end2 - 1 >= kTokenRun) {
          std::size_t start = std::max(i, std::min(escapeEnd, end1));
          out.append(s.substr(copied, start - copied));
          out.append(kRedacted);
          copied = i = end3;
          continue;
        }
      }
    }
    i = end1;
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace

std::string redact(std::string_view line) { return redactTokens(redactKeys(line)); }

bool needsRedaction(const platform::json::Value& value, std::string_view secret) {
  if (value.isString()) return value.text().find(secret) != std::string::npos;
  for (const platform::json::Value& item : value.items()) {
    if (needsRedaction(item, secret)) return true;
  }
  for (const platform::json::Member& m : value.members()) {
    if (m.first.view().find(secret) != std::string::npos || needsRedaction(m.second, secret)) return true;
  }
  return false;
}

void redactSecret(platform::json::Value& value, const std::string& secret) {
  const std::string redacted(kRedacted);
  if (value.isString()) {
    if (value.text().find(secret) == std::string::npos) return;
    std::string text(value.text());
    platform::replaceAll(text, secret, redacted);
    value = platform::json::Value::string(std::move(text));
    return;
  }
  if (value.isArray()) {
    for (platform::json::Value& item : value.items()) redactSecret(item, secret);
    return;
  }
  if (!value.isObject()) return;
  bool renamed = false;
  for (const platform::json::Member& m : value.members())
    renamed = renamed || m.first.view().find(secret) != std::string::npos;
  if (!renamed) {
    // Values change in place; the members themselves stay where they are.
    for (const platform::json::Member& m : value.members()) redactSecret(*value.find(m.first), secret);
    return;
  }
  platform::json::Value out = value.keepsOrder() ? platform::json::Value::record() : platform::json::Value::object();
  for (const platform::json::Member& m : value.members()) {
    std::string name = m.first;
    platform::replaceAll(name, secret, redacted);
    platform::json::Value member = m.second;
    redactSecret(member, secret);
    out.set(std::move(name), std::move(member));
  }
  value = std::move(out);
}

namespace {

// The length of `secret` written at `at` with any of its characters as a
// \u escape, or 0 when it does not stand there.
std::size_t escapedSecretAt(std::string_view text, std::size_t at, std::string_view secret) {
  std::size_t i = at;
  for (char c : secret) {
    if (i < text.size() && text[i] == c) {
      ++i;
      continue;
    }
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return 0;
    unsigned code = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      if (!platform::isHexDigit(text[k])) return 0;
      code = code * 16 + platform::hexDigitValue(text[k]);
    }
    if (code != static_cast<unsigned char>(c)) return 0;
    i += 6;
  }
  return i - at;
}

}  // namespace

std::string redactEscapedSecret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = text[i] == secret[0] || text[i] == '\\' ? escapedSecretAt(text, i, secret) : 0;
    if (n == 0) {
      out += text[i++];
      continue;
    }
    out.append(kRedacted);
    i += n;
  }
  return out;
}

std::string redactExact(std::string text, const std::string& credential) {
  if (!credential.empty()) platform::replaceAll(text, credential, std::string(kRedacted));
  return text;
}

std::string redactLine(std::string line, const std::string& credential) {
  return redact(redactExact(std::move(line), credential));
}

namespace {

// The ASCII characters the writer escapes in `style`.
platform::json::Stops writtenStops(platform::json::Style style) {
  return style == platform::json::Style::Compact ? platform::json::Stops::Write : platform::json::Stops::WriteHtml;
}

// Follows the shape `redactTokens` looks for through a text fed to it a
// character at a time, only to tell whether it stands there.
class TokenWatch {
 public:
  void name(std::size_t count) { run_ += count; }
  void dot() {
    endRun();
    joined_ = run_ >= kTokenRun ? joined_ + 1 : 0;
    run_ = 0;
  }
  void other() {
    endRun();
    joined_ = 0;
    run_ = 0;
  }
  bool found() {
    endRun();
    return found_;
  }

 private:
  void endRun() { found_ = found_ || (run_ >= kTokenRun && joined_ >= 2); }

  std::size_t run_ = 0;     // key characters since the last other character
  std::size_t joined_ = 0;  // long runs before it, each followed by one dot
  bool found_ = false;
};

// Whether `text`, written as a string in `style`, holds a token, judged from
// the text itself: each escape the writer would make counts as its backslash
// and its key characters (u0026, u2028, n), each byte it replaces as one
// other character.
bool tokenWhenWritten(std::string_view text, platform::json::Style style) {
  constexpr std::size_t kHexEscape = 5;  // the letters of \u0026 or \u2028 after the backslash
  const platform::json::Stops stops = writtenStops(style);
  TokenWatch watch;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t plain = platform::json::plainRun(text.substr(i), stops);
    for (char c : text.substr(i, plain)) {
      if (isNameChar(c)) {
        watch.name(1);
      } else if (c == '.') {
        watch.dot();
      } else {
        watch.other();
      }
    }
    i += plain;
    if (i == text.size()) break;
    watch.other();  // the escape's backslash, or a replacement character
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      bool separator = text.size() - i >= 3 && platform::json::isLineSeparator(text.data() + i);
      if (separator) watch.name(kHexEscape);
      i += separator ? 3 : 1;
      continue;
    }
    ++i;
    if (c == '"' || c == '\\') {
      watch.other();
    } else {
      watch.name(c == '\n' || c == '\r' || c == '\t' ? 1 : kHexEscape);
    }
  }
  return watch.found();
}

// False only when redacting `text` as written in `style` certainly leaves it
// as it is. A key's characters are never escaped, so a key stands in the
// written text exactly where it stands in `text`; the credential may be
// spelled by an escape's letters, so a text with escapes is not judged.
bool mayNeedRedaction(std::string_view text, const std::string& credential, platform::json::Style style) {
  if (!credential.empty()) {
    if (text.find(credential) != std::string_view::npos) return true;
    if (platform::json::plainRun(text, writtenStops(style)) != text.size()) return true;
  }
  for (std::size_t at = text.find(kKeyPrefix); at != std::string_view::npos; at = text.find(kKeyPrefix, at + 1)) {
    if (keyAt(text, at) != 0) return true;
  }
  return tokenWhenWritten(text, style);
}

// `text` redacted as it stands between the quotes of a string written in
// `style`, or nothing when nothing in it is. Most texts hold no secret's
// shape; only those that may are written and read back.
std::optional<std::string> redactedWritten(std::string_view text, const std::string& credential,
                                           platform::json::Style style) {
  if (!mayNeedRedaction(text, credential, style)) return std::nullopt;
  std::string written = platform::json::write(platform::json::Value::string(text), style);
  std::string inside = written.substr(1, written.size() - 2);
  std::string redacted = redactLine(inside, credential);
  if (redacted == inside) return std::nullopt;
  platform::json::Value back;
  platform::json::ReadError err;
  // A credential that begins inside an escape sequence leaves a text that no
  // longer reads as a string; then none of it is shown.
  if (!platform::json::decode("\"" + redacted + "\"", back, &err)) return std::string(kRedacted);
  return std::string(back.text());
}

}  // namespace

void redactWritten(platform::json::Value& value, const std::string& credential, platform::json::Style style) {
  if (value.isString()) {
    if (std::optional<std::string> redacted = redactedWritten(value.text(), credential, style)) {
      value = platform::json::Value::string(*redacted);
    }
    return;
  }
  if (value.isArray()) {
    for (platform::json::Value& item : value.items()) redactWritten(item, credential, style);
    return;
  }
  if (!value.isObject()) return;
  std::vector<std::optional<std::string>> names;
  bool renamed = false;
  for (const platform::json::Member& m : value.members()) {
    renamed = names.emplace_back(redactedWritten(m.first, credential, style)).has_value() || renamed;
  }
  for (const platform::json::Member& m : value.members()) redactWritten(*value.find(m.first), credential, style);
  if (!renamed) return;
  // The members stay where they are written, and stay two should two names
  // read the same once redacted.
  platform::json::Value out = platform::json::Value::record();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const platform::json::Member& m = value.members()[i];
    out.append(names[i] ? *names[i] : std::string(m.first), std::move(*value.find(m.first)));
  }
  value = std::move(out);
}

bool decodedMayHoldSecret(std::string_view text, std::string_view secret) {
  return text.find('\\') != std::string_view::npos || secret.find("\xEF\xBF\xBD") != std::string_view::npos;
}
