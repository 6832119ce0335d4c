#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

inline constexpr unsigned kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when the
// bytes there are not one (overlong forms and surrogates included).
std::size_t validSequence(std::string_view s);

void append(unsigned codePoint, std::string& out);

// Number of code points, counting each invalid byte as one.
std::size_t length(std::string_view s);

}  // namespace utf8
