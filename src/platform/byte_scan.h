#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// Searches of long texts for a few kinds of byte, sixteen bytes at a time
// (SSE2 through the compiler's vector extensions, portable elsewhere). The
// inner loops of the writers spend their time here.

namespace platform::bytes {

// Sixteen bytes; a comparison sets every bit of each byte that meets it.
// Bytes from 0x80 on are negative.
using Block = signed char __attribute__((vector_size(16)));

inline Block load(const char* p) {
  Block b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

inline bool anyMarked(Block marked) {
  std::uint64_t half[2];
  std::memcpy(half, &marked, sizeof half);
  return (half[0] | half[1]) != 0;
}

// True when a byte of `s` is one that `marks` marks in a block and `is`
// accepts alone; a text of sixteen bytes or more ends on a block that
// overlaps the one before.
template <class Marks, class Is>
bool any(std::string_view s, Marks marks, Is is) {
  const char* p = s.data();
  const char* const end = p + s.size();
  if (s.size() >= 16) {
    // Two blocks a step, tested at once.
    for (; end - p > 32; p += 32) {
      if (anyMarked(marks(load(p)) | marks(load(p + 16)))) return true;
    }
    for (; end - p > 16; p += 16) {
      if (anyMarked(marks(load(p)))) return true;
    }
    return anyMarked(marks(load(end - 16)));
  }
  for (; p != end; ++p) {
    if (is(static_cast<unsigned char>(*p))) return true;
  }
  return false;
}

}  // namespace platform::bytes
