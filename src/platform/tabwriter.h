#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Elastic tab stops: each cell of a line but the last belongs to a column
// whose width is the widest cell of its block of consecutive lines (in code
// points) plus the padding. The last cell of a line is written as it is.
// Cells are left-aligned and padded with spaces.

// One line of cells, as if they were joined by tabs.
using TabLine = std::vector<std::string_view>;

// Writes `lines` aligned, each ended by a line feed, in pieces through
// `emit`; false as soon as a piece could not be written.
bool writeAligned(const std::vector<TabLine>& lines, const std::function<bool(std::string_view)>& emit,
                  std::size_t padding = 2);

// `text` split into cells at tab characters and into lines at line feeds,
// aligned.
std::string alignTabs(std::string_view text, std::size_t padding = 2);

}  // namespace platform
