#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/byte_scan.h"
#include "platform/utf8.h"

// The scan of string text that the JSON reader and writer share: how much of a
// text a JSON string holds as it is, without an escape or a replacement. It
// is defined here, inline, because the scan is the inner loop of both and is
// worth a quarter of the writer's time when it is a call away.

namespace platform::json {

// The ASCII characters a run stops at, for reading and for writing with and
// without html escaping.
enum class Stops : std::uint8_t { Read, Write, WriteHtml };

// U+2028 or U+2029 at `p`, which holds at least three bytes.
inline bool isLineSeparator(const char* p) {
  return p[0] == '\xE2' && p[1] == '\x80' && (p[2] == '\xA8' || p[2] == '\xA9');
}

namespace detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when one of the eight bytes of `w` is below `n` (n <= 128).
constexpr bool anyBelow(std::uint64_t w, std::uint64_t n) { return ((w - kOnes * n) & ~w & kHighBits) != 0; }
constexpr bool anyEqual(std::uint64_t w, unsigned char c) { return anyBelow(w ^ (kOnes * c), 1); }

// True when none of the eight bytes needs a look of its own: all ASCII, no
// control character, nothing the run stops at.
inline bool plainWord(const char* p, Stops stops) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if ((w & kHighBits) != 0 || anyBelow(w, 0x20) || anyEqual(w, '"') || anyEqual(w, '\\')) return false;
  return stops != Stops::WriteHtml || !(anyEqual(w, '<') || anyEqual(w, '>') || anyEqual(w, '&'));
}

// Index of the first byte of `w`, in memory order, with any bit set.
inline std::size_t firstMarked(std::uint64_t w) {
  int bits = std::endian::native == std::endian::little ? std::countr_zero(w) : std::countl_zero(w);
  return std::size_t(bits) / 8;
}

// How many of the sixteen bytes at `p` need no look of their own (as
// `plainWord`): a long text is scanned a block at a time and stops right at
// the byte that ends its run.
inline std::size_t plainPrefix(const char* p, Stops stops) {
  bytes::Block b = bytes::load(p);
  // Bytes from 0x80 on are negative, so one comparison finds them and the
  // control characters.
  bytes::Block marked = (b < ' ') | (b == '"') | (b == '\\');
  if (stops == Stops::WriteHtml) marked |= (b == '<') | (b == '>') | (b == '&');
  std::uint64_t half[2];
  std::memcpy(half, &marked, sizeof half);
  if (half[0] != 0) return firstMarked(half[0]);
  return half[1] != 0 ? 8 + firstMarked(half[1]) : 16;
}

inline bool stopsAt(unsigned char c, Stops stops) {
  if (c < 0x20 || c == '"' || c == '\\') return true;
  return stops == Stops::WriteHtml && (c == '<' || c == '>' || c == '&');
}

inline bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `p`, or 0. The two- and
// three-byte forms of most text are checked here, without a call.
inline std::size_t sequenceAt(const char* p, const char* end) {
  unsigned char c = static_cast<unsigned char>(*p);
  if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && isContinuation(p[1])) return 2;
  if (c >= 0xE1 && c <= 0xEF && c != 0xED && end - p >= 3 && isContinuation(p[1]) &&
      isContinuation(p[2])) {
    return 3;
  }
  return utf8::validSequence(std::string_view(p, std::size_t(end - p)));
}

}  // namespace detail

// Length of the text at the start of `s` that a JSON string holds as it is:
// well-formed UTF-8 up to the first character that needs an escape (or, for
// an invalid byte, a replacement), or U+2028 or U+2029, which the writer escapes.
// Whole runs are copied at once, so long texts cost a scan rather than one
// append per character.
inline std::size_t plainRun(std::string_view s, Stops stops) {
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin;
  while (p != end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (detail::stopsAt(c, stops)) break;
      ++p;
      while (end - p >= 16) {
        std::size_t n = detail::plainPrefix(p, stops);
        p += n;
        if (n < 16) break;
      }
      while (end - p >= 8 && detail::plainWord(p, stops)) p += 8;
      continue;
    }
    std::size_t n = detail::sequenceAt(p, end);
    if (n == 0 || (n == 3 && isLineSeparator(p))) break;
    p += n;
  }
  return std::size_t(p - begin);
}

}  // namespace platform::json
