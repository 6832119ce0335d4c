#pragma once

#include <cstddef>
#include <string_view>

// The characters of profile and Skill names, tenant codes, path values and
// the runs of keys and tokens: A-Z a-z 0-9 "_" "-".
inline bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// True when `s` is `min` to `max` name characters and nothing else.
inline bool isNameOf(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s) {
    if (!isNameChar(c)) return false;
  }
  return true;
}
