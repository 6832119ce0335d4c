/*
 * Checks `platform::alignTabs`. Each tab-ended cell is padded to the widest cell of its column
 * within a block of adjacent lines, plus two spaces. Width is counted in code points. A line with
 * fewer cells or without tabs ends a column's block. The second test guards against time that
 * grows with columns times lines.
 */
#include "platform/tabwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::string name;
  std::string input;
  std::string want;
};

// For example, in "a\tb\nccc\td\n" the widest first cell is "ccc", width 3. Adding 2 gives 5, so
// "a" gets four spaces and "ccc" gets two.
TEST(AlignTabs, Layout) {
  const std::vector<Case> cases = {
      {"nothing", "", ""},
      {"one column", "a\tb\nccc\td\n", "a    b\nccc  d\n"},
      {"text after the last tab is not a column", "a\tlong tail\nbb\tx\n", "a   long tail\nbb  x\n"},
      {"a line without tabs ends the block",
       "a\tb\nno tabs here\nlonger\tc\n",
       "a  b\nno tabs here\nlonger  c\n"},
      {"an empty line ends the block", "a\tb\n\nlonger\tc\n", "a  b\n\nlonger  c\n"},
      {"each column has its own blocks",
       "a\tb\tc\nx\ty\nlonger\tlonger2\tz\n",
       "a       b  c\nx       y\nlonger  longer2  z\n"},
      {"empty cells are padding wide", "\t\tx\n", "    x\n"},
      {"an empty last cell leaves the padding", "a\t\nbbb\t\n", "a    \nbbb  \n"},
      {"widths count code points", "\xE4\xB8\xAD\tx\nab\ty\n", "\xE4\xB8\xAD   x\nab  y\n"},
      {"an invalid byte counts as one", "\xFF\tx\nab\ty\n", "\xFF   x\nab  y\n"},
      {"no final line feed", "a\tb\nccc\td", "a    b\nccc  d"},
      {"a lone line feed", "\n", "\n"},
      {"no tabs at all", "plain\ntext\n", "plain\ntext\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::alignTabs(c.input), c.want) << c.name;
}

// One line with very many cells above very many short lines: every column's
// block is one line long, and the layout must not revisit the short lines
// once per column.
TEST(AlignTabs, RaggedLinesStayLinear) {
  const std::size_t cells = 200'000;
  std::string input;
  for (std::size_t i = 0; i < cells; ++i) input += "ab\t";
  input += "end\n";
  std::string want;
  for (std::size_t i = 0; i < cells; ++i) want += "ab  ";
  want += "end\n";
  // Each short line ends every column's block at once. If it were rescanned for each of the 200000
  // columns, the work would be quadratic.
  for (std::size_t i = 0; i < cells; ++i) {
    input += "x\n";
    want += "x\n";
  }
  EXPECT_EQ(platform::alignTabs(input), want);
}

}  // namespace
