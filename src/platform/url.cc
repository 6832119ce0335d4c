/*
 * Parses, escapes and normalises URL texts. `parse` cuts off the fragment, then the scheme, query
 * and authority, leaving the path, and `unescape` checks and decodes each part in a mode that
 * decides which bytes may stand bare. `parseHost` validates IPv6 literals through `parseIpv6` and
 * decodes a zone. The remaining functions write parts back as text or answer questions about a
 * host.
 */
#include "platform/url.h"

#include <locale.h>
#include <wctype.h>

#include <array>
#include <cstdint>

#include "platform/text.h"
#include "platform/utf8.h"

namespace platform::url {
namespace {

// Where a text stands decides which characters it may hold unescaped.
enum class Mode { Plain, Host, Zone, Path };

using Address = std::array<std::uint8_t, 16>;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool oneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Letters, digits and "-_.~" never need an escape; hosts also allow sub-delimiters, colons and
// brackets, paths "$&+,/:;=@". Each byte of 0x80 or above is escaped in every mode.
bool shouldEscape(unsigned char c, Mode mode) {
  if (isLetter(char(c)) || isAsciiDigit(char(c))) return false;
  // Hosts may also hold the sub-delimiters and the characters of IPv6 literals.
  if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && oneOf(char(c), "!$&'()*+,;=:[]<>\"")) {
    return false;
  }
  if (c < 0x80 && oneOf(char(c), "-_.~")) return false;
  if (mode == Mode::Path && c < 0x80 && oneOf(char(c), "$&+,/:;=@")) return false;
  return true;
}

// Decodes percent-escapes. In a host only non-ASCII bytes and "%25" may be
// escaped, and characters that would need an escape are refused.
std::optional<std::string> unescape(std::string_view s, Mode mode) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c != '%') {
      if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && shouldEscape(c, mode)) return std::nullopt;
      out += char(c);
      ++i;
      continue;
    }
    // A "%" needs two hex digits after it; "%4" at the end or "%zz" makes the whole text invalid.
    if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) return std::nullopt;
    unsigned char v = static_cast<unsigned char>(hexDigitValue(s[i + 1]) << 4 | hexDigitValue(s[i + 2]));
    bool percent = s.substr(i, 3) == "%25";
    // In a host an escape may stand only for a byte of 0x80 or above or for "%" ("%25"); in a zone
    // only for "%", a space or a byte a host allows bare.
    if (mode == Mode::Host && v < 0x80 && !percent) return std::nullopt;
    if (mode == Mode::Zone && !percent && v != ' ' && shouldEscape(v, Mode::Host)) return std::nullopt;
    out += char(v);
    i += 3;
  }
  return out;
}

std::string escape(std::string_view s, Mode mode) {
  std::string out;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!shouldEscape(c, mode)) {
      out += ch;
      continue;
    }
    out += '%';
    appendHexByte(c, HexCase::Upper, out);
  }
  return out;
}

// True when a written path may stand for itself in escaped form.
bool validEncodedPath(std::string_view s) {
  for (char c : s) {
    if (!oneOf(c, "!$&'()*+,;=:@[]%") && shouldEscape(static_cast<unsigned char>(c), Mode::Path)) return false;
  }
  return true;
}

bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  // Empty is allowed; otherwise ":" then digits only, any number, so ":" alone passes.
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if (!isLetter(c) && !isAsciiDigit(c) && !oneOf(c, "-._:~!$&'()*+,;=%@")) return false;
  }
  return true;
}

// Four decimal fields of 0-255 without leading zeros.
bool parseIpv4(std::string_view s, std::uint8_t* out) {
  std::size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (pos >= s.size() || s[pos] != '.') return false;
      ++pos;
    }
    std::size_t start = pos;
    unsigned value = 0;
    while (pos < s.size() && isAsciiDigit(s[pos])) {
      // A digit after a leading zero is refused, so "01" fails while "0" passes; above 255 fails
      // at once.
      if (pos > start && value == 0) return false;
      value = value * 10 + unsigned(s[pos] - '0');
      if (value > 255) return false;
      ++pos;
    }
    if (pos == start) return false;
    out[field] = std::uint8_t(value);
  }
  return pos == s.size();
}

// Groups of 1-4 hex digits, one "::" standing for at least one zero group, and
// an optional IPv4 address in place of the last two groups.
bool parseIpv6(std::string_view s, Address& out) {
  out = {};
  int ellipsis = -1;
  std::size_t i = 0;
  std::size_t pos = 0;
  if (s.substr(0, 2) == "::") {
    ellipsis = 0;
    pos = 2;
    if (pos == s.size()) return true;
  }
  while (i < 16) {
    std::size_t start = pos;
    unsigned group = 0;
    while (pos < s.size() && isHexDigit(s[pos])) {
      group = group * 16 + hexDigitValue(s[pos++]);
      if (pos - start > 4) return false;
    }
    if (pos == start) return false;
    if (pos < s.size() && s[pos] == '.') {
      // An embedded IPv4 address fills four bytes: without an ellipsis it must start at byte 12,
      // with one it must fit.
      if ((ellipsis < 0 && i != 12) || i + 4 > 16 || !parseIpv4(s.substr(start), &out[i])) return false;
      i += 4;
      pos = s.size();
      break;
    }
    out[i++] = std::uint8_t(group >> 8);
    out[i++] = std::uint8_t(group & 0xff);
    if (pos == s.size()) break;
    // A single ":" must be followed by another group; a second one marks the ellipsis, allowed
    // once, whose byte offset is kept.
    if (s[pos] != ':' || ++pos == s.size()) return false;
    if (s[pos] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = int(i);
      if (++pos == s.size()) break;
    }
  }
  if (pos != s.size()) return false;
  // Eight full groups leave no room for an ellipsis, which must stand for at least one zero group.
  if (i == 16) return ellipsis < 0;
  if (ellipsis < 0) return false;
  // The bytes after the ellipsis move to the end and the gap is zeroed: for "1::2", bytes 0 1 0 2
  // with the ellipsis at 2 become 0 1, twelve zeros, 0 2.
  std::size_t gap = 16 - i;
  for (std::size_t j = i; j-- > std::size_t(ellipsis);) out[j + gap] = out[j];
  for (std::size_t j = std::size_t(ellipsis); j < std::size_t(ellipsis) + gap; ++j) out[j] = 0;
  return true;
}

// "[" IPv6 "%25" zone "]" ":" port, or name ":" port; the port is optional.
std::optional<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    std::size_t close = host.rfind(']');
    if (close == std::string_view::npos || !validOptionalPort(host.substr(close + 1))) return std::nullopt;
    std::string_view inside = host.substr(1, close - 1);
    std::size_t zoneAt = inside.find("%25");
    std::string_view address = inside.substr(0, zoneAt);
    Address ignored;
    if (!parseIpv6(address, ignored)) return std::nullopt;
    std::string zone;
    if (zoneAt != std::string_view::npos) {
      std::optional<std::string> decoded = unescape(inside.substr(zoneAt), Mode::Zone);
      if (!decoded) return std::nullopt;
      zone = *decoded;
    }
    // The result keeps "[" and the address, then the decoded zone starting with "%", then "]" and
    // the port: "[fe80::1%25z]:80" becomes "[fe80::1%z]:80".
    std::string decoded(host.substr(0, zoneAt == std::string_view::npos ? close : zoneAt + 1));
    decoded.append(zone).append(host.substr(close));
    return decoded;
  }
  std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    // Outside brackets a colon can only introduce the port.
    if (!validOptionalPort(host.substr(colon)) || host.substr(0, colon).find(':') != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return unescape(host, Mode::Host);
}

bool parseAuthority(std::string_view authority, Url& out) {
  // The last "@" splits off the user information, which may itself hold "@"; it is only checked,
  // and `hasUser` records it.
  std::size_t at = authority.rfind('@');
  std::optional<std::string> host =
      parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return false;
  out.host = std::move(*host);
  if (at == std::string_view::npos) return true;
  std::string_view userinfo = authority.substr(0, at);
  out.hasUser = true;
  return validUserinfo(userinfo) && unescape(userinfo, Mode::Plain).has_value();
}

// Splits off "scheme:" when the text starts with one; false when it starts
// with a bare ":".
bool splitScheme(std::string_view text, std::string& scheme, std::string_view& rest) {
  rest = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (isLetter(c)) continue;
    if (isAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
      // A leading digit, "+", "-" or "." means no scheme, as does any byte outside scheme bytes
      // before a colon, as in "/a:b"; the scheme is kept in lower case.
      if (i == 0) return true;
      continue;
    }
    if (c == ':') {
      if (i == 0) return false;
      for (char s : text.substr(0, i)) scheme += char(isLetter(s) ? (s | 0x20) : s);
      rest = text.substr(i + 1);
    }
    return true;
  }
  return true;
}

bool hasControlByte(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::optional<Url> parse(std::string_view text) {
  if (hasControlByte(text)) return std::nullopt;
  Url u;
  // The fragment is cut off first, so "?" or "//" after "#" belongs to it; the query alone is
  // stored undecoded.
  std::size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    std::optional<std::string> fragment = unescape(text.substr(hash + 1), Mode::Plain);
    if (!fragment) return std::nullopt;
    u.fragment = std::move(*fragment);
    text = text.substr(0, hash);
  }
  std::string_view rest;
  if (!splitScheme(text, u.scheme, rest)) return std::nullopt;
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    u.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  // With a scheme, a rest not starting with "/" is opaque: "x:y" keeps "y".
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return u;
    }
    // "a:b" without a scheme would read back as one.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return std::nullopt;
  }
  // "//" starts an authority, except that without a scheme "///" is taken as a path.
  if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    std::size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    if (!parseAuthority(authority.substr(0, slash), u)) return std::nullopt;
  }
  std::optional<std::string> path = unescape(rest, Mode::Plain);
  if (!path) return std::nullopt;
  u.path = std::move(*path);
  u.rawPath = std::string(rest);
  return u;
}

std::string escapedPath(const Url& url) {
  // The path as written is kept when all its bytes are allowed, so "%2F" keeps its meaning;
  // otherwise the decoded path is escaped afresh.
  if (validEncodedPath(url.rawPath)) return url.rawPath;
  return escape(url.path, Mode::Path);
}

std::string hostName(std::string_view host) {
  std::size_t colon = host.rfind(':');
  // A trailing port goes first, then brackets: "[::1]:80" gives "::1", "host:80" gives "host".
  if (colon != std::string_view::npos && validOptionalPort(host.substr(colon))) host = host.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

std::string lowerHost(std::string_view host) {
  // Created once; when C.UTF-8 is unavailable only ASCII letters are lowered and each other byte
  // is kept.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  std::string out;
  for (std::size_t i = 0; i < host.size();) {
    std::size_t n = 0;
    unsigned code = utf8::decode(host.substr(i), n);
    // ASCII and invalid bytes are one byte long, and kept but for ASCII case.
    if (n == 1 || unicode == locale_t(0)) {
      unsigned char c = static_cast<unsigned char>(host[i]);
      out += char(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
      ++i;
      continue;
    }
    utf8::append(unsigned(towlower_l(wint_t(code), unicode)), out);
    i += n;
  }
  return out;
}

std::string escapedHost(std::string_view host) { return escape(host, Mode::Host); }

bool isLoopbackAddress(std::string_view text) {
  std::uint8_t v4[4];
  if (parseIpv4(text, v4)) return v4[0] == 127;
  Address a;
  if (!parseIpv6(text, a)) return false;
  static constexpr Address kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // An IPv4-mapped address, ten zero bytes then 0xff 0xff, is loopback when its IPv4 part starts
  // with 127; otherwise only ::1 is.
  bool mapped = a[10] == 0xff && a[11] == 0xff;
  for (std::size_t k = 0; k < 10; ++k) mapped = mapped && a[k] == 0;
  return mapped ? a[12] == 127 : a == kLoopback;
}

}  // namespace platform::url
