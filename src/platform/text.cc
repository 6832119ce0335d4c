/*
 * Implements the shared text helpers: hex digits, replacement, trimming by a caller's idea of
 * space, splitting, joining and prose lists.
 */
#include "platform/text.h"

#include "platform/static_text.h"
#include "platform/utf8.h"

namespace platform {

void appendHexByte(unsigned char byte, HexCase letters, std::string& out) {
  static constexpr char kDigits[2][17] = {"0123456789abcdef", "0123456789ABCDEF"};
  const char* digits = kDigits[letters == HexCase::Upper ? 1 : 0];
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // The next search starts after the inserted text, so a `to` containing `from` is not replaced
  // again: "a" to "aa" in "a" gives "aa" and ends.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string_view trim(std::string_view text, bool (*isSpace)(unsigned codePoint)) {
  std::size_t start = std::string_view::npos;
  std::size_t end = 0;
  // `start` is set at the first non-space code point and `end` moves past each later one, so
  // trailing spaces fall outside; text of spaces only leaves `start` unset and gives an empty
  // view.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 0;
    bool space = isSpace(utf8::decode(text.substr(i), n));
    if (!space && start == std::string_view::npos) start = i;
    i += n;
    if (!space) end = i;
  }
  return start == std::string_view::npos ? std::string_view() : text.substr(start, end - start);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  // "a,,b" gives "a", "", "b", and an empty text gives one empty piece.
  for (;;) {
    std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::string join(const std::vector<std::string>& words, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += separator;
    text += words[i];
  }
  return text;
}

std::string listOf(const std::vector<std::string>& items, std::string_view last) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list += i + 1 == items.size() ? last : std::string_view(", ");
    list += items[i];
  }
  return list;
}

std::string withThousandsCommas(std::size_t number) {
  // At most 20 digits and 6 commas, so 32 bytes always suffice.
  return std::string(StaticText<32>().addGrouped(number).view());
}

}  // namespace platform
