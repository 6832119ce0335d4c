#include "docs/roff.h"

#include <cstdio>

#include "platform/utf8.h"

namespace {

// The length of the escape or character at `i`, which a line break must not cut.
std::size_t unitLength(std::string_view text, std::size_t i) {
  if (text[i] != '\\' || i + 1 >= text.size()) return 1;
  if (text[i + 1] == '[') {
    std::size_t close = text.find(']', i);
    return close == std::string_view::npos ? text.size() - i : close - i + 1;
  }
  return text[i + 1] == 'f' ? 3 : 2;
}

}  // namespace

// Text as roff prints it literally: backslashes escaped, hyphens as the
// minus sign that can be copied into a shell, other characters than ASCII as
// \[uXXXX] so the page reads the same without a UTF-8 preprocessor.
std::string roff(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 0;
    unsigned c = platform::utf8::decode(text.substr(i), n);
    i += n;
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\[u%04X]", c);
      out += escape;
    }
  }
  return out;
}

// Breaks roff text into input lines of at most 80 bytes, which roff joins
// again: at the last space where there is one, else between two characters
// with \c (runs of CJK text have no spaces). No line starts as a request.
std::string wrapped(std::string_view text) {
  constexpr std::size_t kWidth = 78;  // room for the \c
  std::string out;
  std::string line;
  std::size_t lastSpace = std::string::npos;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = unitLength(text, i);
    if (line.size() + n > kWidth) {
      if (lastSpace != std::string::npos) {
        out += line.substr(0, lastSpace) + "\n";
        line.erase(0, lastSpace + 1);
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
      } else {
        out += line + "\\c\n";
        line.clear();
      }
      lastSpace = std::string::npos;
    }
    if (line.empty() && (text[i] == '.' || text[i] == '\'')) line = "\\&";
    if (text[i] == ' ') lastSpace = line.size();
    line.append(text.substr(i, n));
    i += n;
  }
  return out + line + "\n";
}

std::string flagTag(const FlagUse& flag) {
  std::string tag = "\\fB\\-\\-" + roff(flag.name) + "\\fR";
  if (flag.valued) tag += " \\fI" + roff(flag.value) + "\\fR";
  return tag;
}

std::string flagList(const std::vector<FlagUse>& flags) {
  std::string list;
  for (const FlagUse& flag : flags) {
    list += ".TP\n" + flagTag(flag) + "\n" + wrapped(roff(flag.meaning));
  }
  return list;
}
