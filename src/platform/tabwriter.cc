#include "platform/tabwriter.h"

#include <algorithm>

#include "platform/text.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// The spaces that follow every cell that belongs to a column, line by line:
// its column's padded width less the cell's own width, which is counted once.
// A column's block is a maximal run of consecutive lines that have a cell in
// that column. A line with a cell in column c has one in every column before
// it, so the open blocks are always columns 0..n-1: one pass down the lines,
// closing blocks as lines get shorter, touches every cell a bounded number
// of times however ragged the lines are.
std::vector<std::vector<std::size_t>> columnFills(const std::vector<TabLine>& lines, std::size_t padding) {
  // Each cell's own width until its block closes, then the spaces after it.
  std::vector<std::vector<std::size_t>> fills(lines.size());
  std::vector<std::size_t> blockStart;
  std::vector<std::size_t> blockWidth;
  auto closeLast = [&](std::size_t endLine) {
    std::size_t column = blockStart.size() - 1;
    for (std::size_t i = blockStart.back(); i < endLine; ++i) fills[i][column] = blockWidth.back() - fills[i][column];
    blockStart.pop_back();
    blockWidth.pop_back();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t columns = lines[i].empty() ? 0 : lines[i].size() - 1;
    while (blockStart.size() > columns) closeLast(i);
    fills[i].resize(columns);
    for (std::size_t column = 0; column < columns; ++column) {
      std::size_t own = utf8::length(lines[i][column]);
      fills[i][column] = own;
      std::size_t width = own + padding;
      if (column < blockStart.size()) {
        blockWidth[column] = std::max(blockWidth[column], width);
      } else {
        blockStart.push_back(i);
        blockWidth.push_back(width);
      }
    }
  }
  while (!blockStart.empty()) closeLast(lines.size());
  return fills;
}

}  // namespace

bool writeAligned(const std::vector<TabLine>& lines, const std::function<bool(std::string_view)>& emit,
                  std::size_t padding) {
  std::vector<std::vector<std::size_t>> fills = columnFills(lines, padding);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TabLine& cells = lines[i];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      out += cells[c];
      if (c + 1 < cells.size()) out.append(fills[i][c], ' ');
    }
    out += '\n';
    if (out.size() >= (1 << 16)) {
      if (!emit(out)) return false;
      out.clear();
    }
  }
  return out.empty() || emit(out);
}

std::string alignTabs(std::string_view text, std::size_t padding) {
  if (text.empty()) return std::string();
  bool endsWithNewline = text.back() == '\n';
  if (endsWithNewline) text.remove_suffix(1);
  std::vector<TabLine> lines;
  for (std::string_view line : split(text, '\n')) lines.push_back(split(line, '\t'));
  std::string out;
  writeAligned(lines, [&](std::string_view piece) {
    out += piece;
    return true;
  }, padding);
  if (!endsWithNewline) out.pop_back();
  return out;
}

}  // namespace platform
