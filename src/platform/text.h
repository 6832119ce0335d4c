#pragma once

#include <string>

// Small text helpers shared by the readers and checks of this program.

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Replaces every occurrence of `from` (non-empty) in `text` by `to`, left to
// right, never rescanning replaced text.
void replaceAll(std::string& text, const std::string& from, const std::string& to);
