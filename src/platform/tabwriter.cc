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
  // A column's block is a maximal run of consecutive lines that have a cell in
  // that column. A line with a cell in column c has one in every column before
  // it, so the open blocks are always columns 0..n-1: one pass down the lines,
  // closing blocks as lines get shorter, touches every cell a bounded number
  // of times however ragged the lines are.
  std::vector<std::size_t> blockStart;
  std::vector<std::size_t> blockWidth;
  auto closeLast = [&](std::size_t endLine) {
    std::size_t column = blockStart.size() - 1;
    for (std::size_t i = blockStart.back(); i < endLine; ++i) lines[i][column].column = blockWidth.back();
    blockStart.pop_back();
    blockWidth.pop_back();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t columns = lines[i].size() - 1;
    while (blockStart.size() > columns) closeLast(i);
    for (std::size_t column = 0; column < columns; ++column) {
      std::size_t width = lines[i][column].width + padding;
      if (column < blockStart.size()) {
        blockWidth[column] = std::max(blockWidth[column], width);
      } else {
        blockStart.push_back(i);
        blockWidth.push_back(width);
      }
    }
  }
  while (!blockStart.empty()) closeLast(lines.size());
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
