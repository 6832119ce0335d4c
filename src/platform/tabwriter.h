#pragma once

#include <string>
#include <string_view>

// Elastic tab stops: lines are split into cells at tab characters; each cell
// followed by a tab belongs to a column whose width is the widest cell of its
// block of consecutive lines (in code points) plus the padding. The text after
// the last tab of a line is written as it is. Cells are left-aligned and padded
// with spaces.
std::string alignTabs(std::string_view text, std::size_t padding = 2);
