#include "mcp/result_cut.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "mcp/result_budget.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "platform/stream.h"
#include "cut_support.h"
#include "json_support.h"

namespace {

const Era kCurrent{false, "2025-11-25"};
// The width of each member of the wide objects below, as compact JSON with its
// comma: a tenth of the 19.7 MiB object of the black-box test and the
// benchmark, the same shape at a tenth of the bytes.
constexpr std::size_t kMemberBytes = 206;

std::string memberName(int n) {
  char name[8];
  std::snprintf(name, sizeof name, "m%05d", n);
  return name;
}

// An object of `count` members m00000, m00001, ... of kMemberBytes each; a
// record adds them from the last name to the first, so that its order is not
// the order of the names.
platform::json::Value wideObject(int count, bool record = false) {
  platform::json::Value object = record ? platform::json::Value::record() : platform::json::Value::object();
  std::string fill(kMemberBytes - std::string(R"("m00000":"",)").size(), 'x');
  for (int i = 0; i < count; ++i) object.set(memberName(record ? count - 1 - i : i), platform::json::Value::string(fill));
  return object;
}

platform::json::Value object(std::initializer_list<std::pair<const char*, platform::json::Value>> members) {
  platform::json::Value built = platform::json::Value::object();
  for (const auto& [name, value] : members) built.set(name, value);
  return built;
}

// The part of `value` reached by `steps`: member names, or indexes of arrays.
platform::json::Value& partAt(platform::json::Value& value, const std::vector<std::string>& steps) {
  platform::json::Value* part = &value;
  for (const std::string& step : steps) part = part->isArray() ? &part->items()[std::stoul(step)] : part->find(step);
  return *part;
}

// `object` with only its first `kept` members as written.
platform::json::Value firstMembers(const platform::json::Value& object, std::size_t kept) {
  platform::json::Value first = object.keepsOrder() ? platform::json::Value::record() : platform::json::Value::object();
  for (std::size_t i = 0; i < kept; ++i) first.set(object.members()[i].first, object.members()[i].second);
  return first;
}

// The one leftOut entry of a cut envelope, checked to be its only one.
const platform::json::Value& onlyCut(const platform::json::Value& envelope) {
  const platform::json::Value& leftOut = *envelope.find("meta")->find("cut")->find("leftOut");
  EXPECT_EQ(leftOut.items().size(), 1u) << text(leftOut);
  return leftOut.items()[0];
}

TEST(CutObject, AnObjectOfManySmallMembersKeepsTheFirstThatFitAndNamesTheRest) {
  struct Case {
    const char* what;
    platform::json::Value data;
    std::vector<std::string> steps;  // to the object that loses members
    std::string path;                // as leftOut names it
  };
  const Case cases[] = {
      {"the data itself", wideObject(10000), {}, "data"},
      {"a record, in its own order", wideObject(300, true), {}, "data"},
      {"nested in objects, beside what fits",
       object({{"id", platform::json::Value::string("1793000000000000001")},
               {"table", object({{"fields", wideObject(500)}, {"name", platform::json::Value::string("Orders")}})}}),
       {"table", "fields"},
       "data.table.fields"},
      {"inside the only element of a list",
       object({{"items", platform::json::Value::array({object({{"values", wideObject(500)}})})}}),
       {"items", "0", "values"},
       "data.items[0].values"},
  };
  for (std::size_t budget : {kMinResultBytes, kDefaultMaxResultBytes}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " within " + std::to_string(budget));
      platform::json::Value whole = c.data;
      platform::json::Value cut = cutObject(envelopeOf(c.data), budget, note());
      std::string written = text(cut);
      EXPECT_LE(structuredSize(cut), budget);
      // Not one more member would have fitted.
      EXPECT_GT(written.size() + kMemberBytes, budget);
      // Valid JSON, read without the check for repeated names that a record
      // in its own order does not need.
      platform::json::Value reread;
      EXPECT_TRUE(platform::json::decode(written, reread, platform::json::ReadOptions{.strict = false}, nullptr));
      const platform::json::Value& entry = onlyCut(cut);
      EXPECT_EQ(entry.find("path")->text(), c.path);
      const platform::json::Value& cutPart = partAt(*cut.find("data"), c.steps);
      std::size_t kept = cutPart.members().size();
      EXPECT_GT(kept, 0u);
      EXPECT_EQ(entry.find("kept")->text(), std::to_string(kept));
      EXPECT_EQ(entry.find("total")->text(), std::to_string(partAt(whole, c.steps).members().size()));
      // The first members as they were, and everything around them untouched.
      platform::json::Value& expected = partAt(whole, c.steps);
      expected = firstMembers(expected, kept);
      EXPECT_EQ(text(*cut.find("data")), text(whole));
    }
  }
}

TEST(CutObject, AnErrorWhoseDetailsAreManySmallMembersKeepsItsCodeAndTheFirstThatFit) {
  struct NullStream : platform::OutStream {
    bool write(std::string_view) override { return true; }
  } log;
  CallOutcome failed;
  failed.response.failure = fail(Code::RemoteError, "refused");
  failed.response.failure->details = wideObject(10000);
  platform::json::Value result = budgetedResult(failed, nullptr, ResultBudget{}, kCurrent, log);
  EXPECT_TRUE(result.find("isError")->isTrue());
  std::string written(result.find("content")->items()[0].find("text")->text());
  EXPECT_LE(written.size(), kDefaultMaxResultBytes);
  EXPECT_GT(written.size() + kMemberBytes, kDefaultMaxResultBytes);
  EXPECT_EQ(text(*result.find("structuredContent")), written);
  platform::json::Value envelope = decoded(written);
  const platform::json::Value& error = *envelope.find("error");
  EXPECT_EQ(error.find("code")->text(), "REMOTE_ERROR");
  EXPECT_EQ(error.find("message")->text(), "refused");
  std::size_t kept = error.find("details")->members().size();
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(text(*error.find("details")), text(firstMembers(wideObject(10000), kept)));
  const platform::json::Value& entry = onlyCut(envelope);
  EXPECT_EQ(text(entry), R"({"kept":)" + std::to_string(kept) + R"(,"path":"error.details","total":10000})");
}

TEST(CutObject, AnObjectOfOneMemberWiderThanTheBudgetHasThatMemberCut) {
  struct Case {
    const char* what;
    platform::json::Value only;
    std::string entry;  // the leftOut entry, with @ for what was kept
  };
  const Case cases[] = {
      {"a string", platform::json::Value::string(std::string(40000, 's')),
       R"({"keptBytes":@,"path":"data.only","totalBytes":40000})"},
      {"an object", wideObject(1000), R"({"kept":@,"path":"data.only","total":1000})"},
  };
  for (const Case& c : cases) {
    platform::json::Value cut = cutObject(envelopeOf(object({{"only", c.only}})), kDefaultMaxResultBytes, note());
    EXPECT_LE(structuredSize(cut), kDefaultMaxResultBytes) << c.what;
    const platform::json::Value& only = *cut.find("data")->find("only");
    // Most of the budget is what was kept of it.
    EXPECT_GT(compactSize(only), kDefaultMaxResultBytes / 2) << c.what;
    std::size_t kept = only.isString() ? only.text().size() : only.members().size();
    std::string entry = c.entry;
    entry.replace(entry.find('@'), 1, std::to_string(kept));
    EXPECT_EQ(text(onlyCut(cut)), entry) << c.what;
  }
}

TEST(CutObject, AListingRowOfManySmallValuesIsShownCutNotDropped) {
  struct NullStream : platform::OutStream {
    bool write(std::string_view) override { return true; }
  } log;
  ListingCall listing;
  listing.tool = "record_list";
  listing.binding = callBinding("record_list", decoded(R"({"tableId":"17"})"));
  platform::json::Value row = object({{"id", platform::json::Value::string("1900000000000000001")},
                                      {"values", wideObject(40)}});
  CallOutcome outcome;
  outcome.response.data = object({{"rows", platform::json::Value::array({row, row})},
                                  {"nextCursor", platform::json::Value()}});
  platform::json::Value result = budgetedResult(outcome, &listing, ResultBudget{kMinResultBytes, {}}, kCurrent, log);
  platform::json::Value envelope = decoded(std::string(result.find("content")->items()[0].find("text")->text()));
  const platform::json::Value& rows = *envelope.find("data")->find("rows");
  ASSERT_EQ(rows.items().size(), 1u);
  EXPECT_EQ(rows.items()[0].find("id")->text(), "1900000000000000001");
  EXPECT_EQ(envelope.find("meta")->find("cut")->find("rowsShown")->text(), "1");
  std::size_t kept = rows.items()[0].find("values")->members().size();
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(text(onlyCut(envelope)), R"({"kept":)" + std::to_string(kept) + R"(,"path":"data.rows[0].values","total":40})");
}

}  // namespace
