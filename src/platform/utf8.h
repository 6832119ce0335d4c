#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

inline constexpr unsigned kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when the
// bytes there are not one (overlong forms and surrogates included).
std::size_t validSequence(std::string_view s);

// True when all of `s` is well-formed UTF-8: no overlong form, surrogate,
// code point above U+10FFFF, stray continuation byte or cut-off sequence.
// U+0000 is well-formed; whoever refuses it says so.
bool valid(std::string_view s);

void append(unsigned codePoint, std::string& out);

// The code point at the start of `s` and its length in bytes; an invalid
// sequence reads as U+FFFD of length 1, and empty input as length 0.
unsigned decode(std::string_view s, std::size_t& length);

// Unicode white space: the ASCII spaces and controls \t to \r, U+0085,
// U+00A0 and the other characters of the White_Space property.
bool isSpace(unsigned codePoint);
// True when `s` begins with white space as `isSpace` has it.
bool startsWithSpace(std::string_view s);

// Number of code points, counting each invalid byte as one.
std::size_t length(std::string_view s);

}  // namespace platform::utf8
