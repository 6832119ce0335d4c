#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Small text helpers shared by the readers, writers and checks of this program.

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

inline bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of a hexadecimal digit of either case; `c` must be one.
inline unsigned hexDigitValue(char c) {
  if (isAsciiDigit(c)) return unsigned(c - '0');
  return unsigned((c | 0x20) - 'a' + 10);
}

enum class HexCase { Lower, Upper };

// Appends the two hexadecimal digits of `byte`, high half first.
void appendHexByte(unsigned char byte, HexCase letters, std::string& out);

// Replaces every occurrence of `from` (non-empty) in `text` by `to`, left to
// right, never rescanning replaced text.
void replaceAll(std::string& text, const std::string& from, const std::string& to);

// `text` without the code points at either end for which `isSpace` holds. The
// text is read as UTF-8, each invalid byte standing for U+FFFD.
std::string_view trim(std::string_view text, bool (*isSpace)(unsigned codePoint));

// The words with `separator` between each two.
std::string join(const std::vector<std::string>& words, std::string_view separator);

// The items as prose: "a", "a and b", "a, b and c", with `last` (" and ",
// " or ") before the final one.
std::string listOf(const std::vector<std::string>& items, std::string_view last);

// The decimal digits of `number` in groups of three, separated by commas:
// "10,000".
std::string withThousandsCommas(std::size_t number);

// The pieces of `text` between separators, empty ones included: one more than
// there are separators.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace platform
