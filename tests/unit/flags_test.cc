/*
 * Checks the flag table and the failure code table for duplicates and fixed sizes. It also checks
 * how parse() splits flags from positional words, how an empty inline value is treated and how the
 * output format is settled.
 */
#include "system/flags.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(Flags, TableHoldsEachFlagOnce) {
  std::set<std::string_view> names, members;
  std::size_t booleans = 0;
  for (const FlagSpec& spec : kFlags) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    if (spec.boolean) ++booleans;
    EXPECT_EQ(spec.body == BodyValue::None, spec.member.empty()) << spec.name;
    if (!spec.member.empty()) {
      EXPECT_TRUE(members.insert(spec.member).second) << spec.member;
    }
  }
  // The fixed counts make adding or dropping a flag fail here until the numbers are updated. A
  // flag with no body value must have no member name, and a flag with a member name must have a
  // body value.
  EXPECT_EQ(kFlagCount, 36u);
  EXPECT_EQ(booleans, 9u);
}

// An empty inline value is present (the duplicate check and the field flags
// see it) but not given (every other reader treats it as absent).
TEST(Flags, EmptyInlineValueIsPresentButNotGiven) {
  Result<CommandLine> line = parse({"--name=", "record", "--table", "T", "list", "--yes"});
  ASSERT_TRUE(line.ok());
  const Words& words = line.value().words;
  const Options& options = line.value().options;
  // Flags may sit between positional words; the words keep their order, and the flag values are
  // taken out of them.
  EXPECT_EQ(words, (Words{"record", "list"}));
  EXPECT_TRUE(options.present(Flag::Name));
  EXPECT_FALSE(options.given(Flag::Name));
  EXPECT_EQ(options.value(Flag::Table), "T");
  EXPECT_TRUE(options.given(Flag::Yes));
  EXPECT_FALSE(options.present(Flag::All));
  EXPECT_EQ(options.value(Flag::All), "");
}

TEST(Flags, OutputFormatIsFixedOnce) {
  struct Case {
    std::vector<std::string> args;
    std::optional<Format> want;  // nothing for the refusal
  };
  // --json wins over any --output, even one such as xml that would be refused on its own, and
  // format names are matched case-sensitively.
  const Case cases[] = {
      {{}, Format::Json},
      {{"--output="}, Format::Json},
      {{"--output", "csv"}, Format::Csv},
      {{"--output", "table"}, Format::Table},
      {{"--output", "ndjson"}, Format::Ndjson},
      {{"--output", "csv", "--json"}, Format::Json},
      {{"--output", "CSV"}, std::nullopt},
      {{"--output", "xml", "--json"}, Format::Json},
  };
  for (const Case& c : cases) {
    Result<CommandLine> line = parse(c.args);
    if (c.want) {
      ASSERT_TRUE(line.ok()) << line.failure().message;
      EXPECT_EQ(line.value().options.output, *c.want);
    } else {
      ASSERT_FALSE(line.ok());
      EXPECT_EQ(line.failure().message, "output必须为json/table/ndjson/csv");
    }
  }
}

TEST(Failures, EachCodeOnceWithItsExitCode) {
  std::set<std::string_view> texts;
  for (const FailureCode& entry : kFailureCodes) {
    EXPECT_TRUE(texts.insert(entry.text).second) << entry.text;
    Failure f = fail(entry.code, "m");
    EXPECT_EQ(f.code, entry.text);
    EXPECT_EQ(f.exit, exitCode(entry.exit));
    // Each code maps to an exit status from 1 to 10, so none reads as success.
    EXPECT_GE(f.exit, 1);
    EXPECT_LE(f.exit, 10);
  }
}

}  // namespace
