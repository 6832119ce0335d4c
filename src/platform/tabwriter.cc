#include "platform/tabwriter.h"

#include <algorithm>
#include <vector>

#include "platform/utf8.h"

namespace {

struct Cell {
  std::string_view text;
  std::size_t width = 0;   // code points
  std::size_t column = 0;  // padded width, set for every cell that ends in a tab
};

std::vector<std::vector<Cell>> splitLines(std::string_view text, bool& endsWithNewline) {
  std::vector<std::vector<Cell>> lines;
  endsWithNewline = !text.empty() && text.back() == '\n';
  if (endsWithNewline) text.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    std::vector<Cell>& cells = lines.emplace_back();
    std::size_t from = 0;
    for (;;) {
      std::size_t tab = line.find('\t', from);
      std::string_view cell = line.substr(from, tab == std::string_view::npos ? tab : tab - from);
      cells.push_back({cell, utf8::length(cell), 0});
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string alignTabs(std::string_view text, std::size_t padding) {
  if (text.empty()) return std::string();
  bool endsWithNewline = false;
  std::vector<std::vector<Cell>> lines = splitLines(text, endsWithNewline);
  std::size_t columns = 0;
  for (const auto& cells : lines) columns = std::max(columns, cells.size() - 1);
  // A column's block is a maximal run of consecutive lines that have a cell in
  // that column; blocks are found column by column, without recursion.
  for (std::size_t column = 0; column < columns; ++column) {
    std::size_t i = 0;
    while (i < lines.size()) {
      if (lines[i].size() - 1 <= column) {
        ++i;
        continue;
      }
      std::size_t blockEnd = i;
      std::size_t width = 0;
      while (blockEnd < lines.size() && lines[blockEnd].size() - 1 > column) {
        width = std::max(width, lines[blockEnd][column].width + padding);
        ++blockEnd;
      }
      for (; i < blockEnd; ++i) lines[i][column].column = width;
    }
  }
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& cells = lines[i];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      out += cells[c].text;
      if (c + 1 < cells.size()) out.append(cells[c].column - cells[c].width, ' ');
    }
    if (i + 1 < lines.size() || endsWithNewline) out += '\n';
  }
  return out;
}
