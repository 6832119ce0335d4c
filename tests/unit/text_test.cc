#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"

namespace {

bool isBlank(unsigned c) { return c == ' ' || c == '\t'; }

// One trim serves both the Unicode white space of credentials and the blanks
// of header values; what the test does not call space stays.
TEST(Text, TrimDropsWhatTheTestCallsSpaceAtEitherEnd) {
  const std::string nbsp = "\xC2\xA0";
  const std::string ideographic = "\xE3\x80\x80";
  const struct {
    std::string name;
    std::string input;
    bool (*isSpace)(unsigned);
    std::string want;
  } cases[] = {
      {"nothing to drop", "a b", platform::utf8::isSpace, "a b"},
      {"all space", " \t\n", platform::utf8::isSpace, ""},
      {"empty", "", platform::utf8::isSpace, ""},
      {"Unicode spaces", nbsp + ideographic + "\tkey\r\n" + nbsp, platform::utf8::isSpace, "key"},
      {"inner spaces stay", " a" + nbsp + "b ", platform::utf8::isSpace, "a" + nbsp + "b"},
      {"invalid bytes are not space", "\xFF key \xC2", platform::utf8::isSpace, "\xFF key \xC2"},
      {"blanks only", "\t " + nbsp + "v" + nbsp + " \t", isBlank, nbsp + "v" + nbsp},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::trim(c.input, c.isSpace), c.want) << c.name;
}

TEST(Text, SplitKeepsEmptyPieces) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(platform::split("", ','), Pieces{""});
  EXPECT_EQ(platform::split("a", ','), Pieces{"a"});
  EXPECT_EQ(platform::split("a,b", ','), (Pieces{"a", "b"}));
  EXPECT_EQ(platform::split(",a,,b,", ','), (Pieces{"", "a", "", "b", ""}));
}

TEST(Text, JoinPutsTheSeparatorBetweenWords) {
  EXPECT_EQ(platform::join({}, ", "), "");
  EXPECT_EQ(platform::join({"a"}, ", "), "a");
  EXPECT_EQ(platform::join({"a", "", "c"}, ", "), "a, , c");
}


TEST(Text, ListOfPutsTheLastJoinBeforeTheFinalItem) {
  struct Case {
    std::vector<std::string> items;
    const char* want;
  };
  const Case cases[] = {
      {{}, ""}, {{"a"}, "a"}, {{"a", "b"}, "a or b"}, {{"a", "b", "c"}, "a, b or c"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::listOf(c.items, " or "), c.want);
}

// Group boundaries: a group of three needs no comma before it when nothing
// precedes it.
TEST(Text, WithThousandsCommasGroupsFromTheRight) {
  struct Case {
    std::size_t number;
    const char* want;
  };
  const Case cases[] = {{0, "0"},           {999, "999"},         {1000, "1,000"},
                        {10000, "10,000"},  {100000, "100,000"},  {1234567, "1,234,567"},
                        {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (const Case& c : cases) EXPECT_EQ(platform::withThousandsCommas(c.number), c.want) << c.number;
}
}  // namespace

// Code points are counted a run of ASCII at a time: runs that end before,
// at and after eight bytes, beside characters of every length and bytes that
// start no valid sequence (one each).
TEST(Utf8, LengthCountsCodePoints) {
  struct Case {
    std::string text;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abcdefg", 7},
      {"abcdefgh", 8},
      {"abcdefghi", 9},
      {"abcdefgh\xC3\xA9", 9},
      {"\xC3\xA9" "abcdefgh", 9},
      {"abcdefg\xE4\xB8\xAD" "abcdefgh", 16},
      {"\xF0\x9F\x98\x80" "0123456789abcdef\xE4\xB8\xAD", 18},
      {"\xFF" "abcdefghij", 11},
      {"12345678\xE4\xB8", 10},
      {"\xE4\xB8\xAD\xE6\x96\x87", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::utf8::length(c.text), c.want) << c.text;
}

// The lead-byte shortcut answers as decoding would, for every code point and
// for text that is not UTF-8.
TEST(Utf8, StartsWithSpaceAgreesWithIsSpace) {
  for (unsigned cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    std::string text;
    platform::utf8::append(cp, text);
    text += 'x';
    ASSERT_EQ(platform::utf8::startsWithSpace(text), platform::utf8::isSpace(cp)) << std::hex << cp;
  }
  EXPECT_FALSE(platform::utf8::startsWithSpace(""));
  EXPECT_FALSE(platform::utf8::startsWithSpace("\xC2"));
  EXPECT_FALSE(platform::utf8::startsWithSpace("\xE3\x80"));
  EXPECT_FALSE(platform::utf8::startsWithSpace("\xFF "));
}
