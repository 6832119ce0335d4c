#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

#include "platform/byte_scan.h"

namespace platform::utf8 {

std::size_t validSequence(std::string_view s) {
  if (s.empty()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return n;
}

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool valid(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      // ASCII comes in runs: past the first byte of one, sixteen at a time.
      ++p;
      while (end - p >= 16 && !bytes::anyMarked(bytes::load(p) < 0)) p += 16;
      continue;
    }
    // The two- and three-byte forms of most text are checked here, without a call.
    if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && isContinuation(p[1])) {
      p += 2;
      continue;
    }
    if (c >= 0xE1 && c <= 0xEF && c != 0xED && end - p >= 3 && isContinuation(p[1]) && isContinuation(p[2])) {
      p += 3;
      continue;
    }
    std::size_t n = validSequence(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (n == 0) return false;
    p += n;
  }
  return true;
}

void append(unsigned cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

unsigned decode(std::string_view s, std::size_t& length) {
  if (s.empty()) {
    length = 0;
    return kReplacement;
  }
  length = validSequence(s);
  if (length == 0) {
    length = 1;
    return kReplacement;
  }
  auto tail = [&](std::size_t i) { return static_cast<unsigned char>(s[i]) & 0x3Fu; };
  unsigned lead = static_cast<unsigned char>(s[0]);
  switch (length) {
    case 1: return lead;
    case 2: return ((lead & 0x1Fu) << 6) | tail(1);
    case 3: return ((lead & 0x0Fu) << 12) | (tail(1) << 6) | tail(2);
    default: return ((lead & 0x07u) << 18) | (tail(1) << 12) | (tail(2) << 6) | tail(3);
  }
}

bool isSpace(unsigned cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool startsWithSpace(std::string_view s) {
  if (s.empty()) return false;
  unsigned char first = static_cast<unsigned char>(s[0]);
  if (first < 0x80) return isSpace(first);
  // Every white space beyond ASCII is written with one of these lead bytes,
  // so most texts are answered without decoding.
  if (first != 0xC2 && first != 0xE1 && first != 0xE2 && first != 0xE3) return false;
  std::size_t length = 0;
  return isSpace(decode(s, length));
}

std::size_t length(std::string_view s) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII counts a byte each, and comes in runs: eight bytes at a time.
    for (std::uint64_t w; s.size() - i >= 8; i += 8, count += 8) {
      std::memcpy(&w, s.data() + i, sizeof w);
      if ((w & 0x8080808080808080ULL) != 0) break;
    }
    if (i == s.size()) break;
    std::size_t n = static_cast<unsigned char>(s[i]) < 0x80 ? 1 : validSequence(s.substr(i));
    i += n == 0 ? 1 : n;
    ++count;
  }
  return count;
}

}  // namespace platform::utf8
