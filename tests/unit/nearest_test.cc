#include "platform/nearest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Nearest, EditDistanceCountsEachEditOnce) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t want;
  };
  const Case cases[] = {
      {"", "", 0},          {"record", "record", 0}, {"", "abc", 3},       {"recrod", "record", 1},
      {"lst", "list", 1},   {"table", "tabel", 1},   {"kitten", "sitting", 3}, {"ab", "ba", 1},
      {"abc", "ca", 3},     {"json", "", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::editDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(platform::editDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

// A bounded distance is the distance wherever that is within the bound, and
// above the bound wherever it is not, swaps included.
TEST(Nearest, BoundedEditDistanceStopsOnlyPastItsBound) {
  const std::vector<std::string> words = {"", "a", "ab", "ba", "abcd", "badc", "bacd", "abdc", "dcba",
                                          "record", "recrod", "--profile", "--porfile", "--output", "kitten", "sitting",
                                          // Longer than the rows kept on the stack.
                                          std::string(40, 'x') + "ab", "y" + std::string(40, 'x') + "ba"};
  EXPECT_EQ(platform::editDistance(words[words.size() - 2], words.back()), 2u);
  for (const std::string& a : words) {
    for (const std::string& b : words) {
      std::size_t distance = platform::editDistance(a, b);
      for (std::size_t bound = 0; bound <= 6; ++bound) {
        std::size_t bounded = platform::editDistance(a, b, bound);
        if (distance <= bound) {
          EXPECT_EQ(bounded, distance) << a << " / " << b << " within " << bound;
        } else {
          EXPECT_GT(bounded, bound) << a << " / " << b << " within " << bound;
        }
      }
    }
  }
}

TEST(Nearest, KeepsCloseCandidatesNearestFirstUpToTheLimit) {
  const std::vector<std::string> commands = {"record list", "record get", "record create", "table list", "capabilities"};
  EXPECT_EQ(platform::nearest("record lst", commands, 3), (std::vector<std::string>{"record list", "record get"}));
  EXPECT_EQ(platform::nearest("record lst", commands, 1), (std::vector<std::string>{"record list"}));
  EXPECT_EQ(platform::nearest("capabilites", commands, 3), (std::vector<std::string>{"capabilities"}));
  EXPECT_TRUE(platform::nearest("zzz", commands, 3).empty());
  // A long text is no typo of a short word, and costs no table to find out.
  EXPECT_TRUE(platform::nearest(std::string(1 << 20, 'r'), commands, 3).empty());
}

}  // namespace
