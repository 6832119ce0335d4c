#include "mcp/exact_numbers.h"

#include <gtest/gtest.h>

#include <vector>

#include "json_support.h"
#include "platform/json_writer.h"

namespace {

TEST(DoubleHoldsLiteral, KeepsWhatADoubleGivesBackAndNothingElse) {
  struct Case {
    const char* literal;
    bool holds;
  };
  for (const Case& c : std::vector<Case>{
           // Zero of either sign, however it is written.
           {"0", true},
           {"-0", true},
           {"-0.000", true},
           {"0e400", true},
           // Integers around 2^53.
           {"9007199254740992", true},
           {"9007199254740993", false},
           {"-9007199254740992", true},
           {"-9007199254740993", false},
           {"9999999999999999", false},
           {"1234567890123456", true},
           // A 19-digit id, and one whose digits a double holds.
           {"1793000000000000001", false},
           {"1000000000000000000", true},
           {"123456789012345000000", true},
           // 15, 16 and 17 significant digits.
           {"0.123456789012345", true},
           {"123456789.012345", true},
           {"0.1234567890123456", false},
           {"1.2345678901234567", false},
           {"9007199254740992.0", false},
           {"123456789.0123456789", false},
           // Trailing and leading zeros are no digits of the value.
           {"1234.50", true},
           {"1.50000000000000000000", true},
           {"0.000000000000000000000012345", true},
           {"100.000000000000000001", false},
           // Exponents, up to the edges of the normal range.
           {"1E5", true},
           {"1e+5", true},
           {"-2.5E-3", true},
           {"12345678901234e-3", true},
           {"1e307", true},
           {"9.99999999999999e307", true},
           {"1.79769313486231e308", true},
           {"1.8e308", false},
           {"1e400", false},
           {"1e99999999999999999999", false},
           {"1e-307", true},
           {"3e-308", true},
           {"1e-308", false},  // below the normal range: fewer digits survive
           {"4.9e-324", false},
           {"1e-400", false},
           // Not a literal the reader makes: shown as written.
           {"", false},
           {"-", false},
           {"1e", false},
           {".5", false},
       }) {
    EXPECT_EQ(doubleHoldsLiteral(c.literal), c.holds) << c.literal;
  }
}

TEST(HostSafeNumbers, TurnsOnlyNumbersADoubleCannotHoldIntoTheirLiterals) {
  platform::json::Value value = decoded(
      R"({"rows":[{"id":"1796000000000000001","values":{"a":1234.50,"b":1796000000000000001,)"
      R"("c":[3,12345678901234567.89,{"d":-0}],"e":null}}],"total":2,"big":1e400})");
  // The budget counts the quoted form without making it: two bytes a number.
  EXPECT_EQ(inexactNumbers(value), 3u);
  std::size_t before = platform::json::write(value, platform::json::Style::Compact).size();
  hostSafeNumbers(value);
  EXPECT_EQ(platform::json::write(value, platform::json::Style::Compact).size(), before + 2 * 3);
  EXPECT_EQ(inexactNumbers(value), 0u);
  EXPECT_EQ(platform::json::write(value, platform::json::Style::Compact),
            R"({"big":"1e400","rows":[{"id":"1796000000000000001","values":{"a":1234.50,)"
            R"("b":"1796000000000000001","c":[3,"12345678901234567.89",{"d":-0}],"e":null}}],"total":2})");
  // An envelope keeps its order of members.
  platform::json::Value envelope = platform::json::Value::record();
  envelope.set("ok", platform::json::Value::boolean(true));
  envelope.set("data", platform::json::Value::number("9007199254740993"));
  envelope.set("exit", platform::json::Value::integer(8));
  hostSafeNumbers(envelope);
  EXPECT_EQ(platform::json::write(envelope, platform::json::Style::Compact),
            R"({"ok":true,"data":"9007199254740993","exit":8})");
  platform::json::Value alone = platform::json::Value::number("1.2345678901234567");
  hostSafeNumbers(alone);
  EXPECT_TRUE(alone.isString());
  EXPECT_EQ(alone.text(), "1.2345678901234567");
}

}  // namespace
