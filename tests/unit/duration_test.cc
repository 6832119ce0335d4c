/*
 * Checks platform::parseDuration against a table of texts and their nanosecond counts. It also
 * checks which --timeout values Options::timeout() accepts or refuses, and what it gives when the
 * flag is absent.
 */
#include <gtest/gtest.h>

#include "system/flags.h"
#include "platform/duration.h"

namespace {

using std::chrono::nanoseconds;

TEST(Duration, Parses) {
  struct Case {
    const char* text;
    std::optional<long long> nanos;
  };
  // Each count is the text in nanoseconds: 1.5h is 1.5×3600 s = 5400 s = 5.4e12 ns. 2562047h is
  // 9223369200000000000 ns, still below the signed 64-bit maximum 9223372036854775807, while
  // 2562048h would be 9223372800000000000 and overflow, so it yields nothing. A number with no
  // unit is refused unless it is 0.
  const Case cases[] = {
      {"300ms", 300000000LL},
      {"1.5h", 5400000000000LL},
      {"2h45m", 9900000000000LL},
      {"1m30s", 90000000000LL},
      {"-1.5s", -1500000000LL},
      {"+2s", 2000000000LL},
      {".5s", 500000000LL},
      {"5.s", 5000000000LL},
      {"1\xC2\xB5s", 1000LL},
      {"1\xCE\xBCs", 1000LL},
      {"10us", 10000LL},
      {"7ns", 7LL},
      {"0", 0LL},
      {"-0", 0LL},
      {"2562047h", 9223369200000000000LL},
      {"2562048h", std::nullopt},
      {"", std::nullopt},
      {"5", std::nullopt},
      {"s", std::nullopt},
      {".s", std::nullopt},
      {"1x", std::nullopt},
      {"1 s", std::nullopt},
      {" 1s", std::nullopt},
      {"1s ", std::nullopt},
      {"1.5.5s", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<nanoseconds> got = platform::parseDuration(c.text);
    ASSERT_EQ(got.has_value(), c.nanos.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->count(), *c.nanos) << c.text;
    }
  }
}

TEST(Duration, TimeoutFlagBounds) {
  struct Case {
    const char* flag;
    bool accepted;
  };
  const Case cases[] = {{"", true}, {"30s", true}, {"10m", true}, {"600s", true}, {"1ns", true},
                        {"0", false}, {"0s", false}, {"-1s", false}, {"11m", false},
                        {"10m1ns", false}, {"30", false}};
  for (const Case& c : cases) {
    Options options{{Flag::Timeout, c.flag}};
    const Result<nanoseconds>& timeout = options.timeout();
    EXPECT_EQ(timeout.ok(), c.accepted) << c.flag;
    if (!timeout.ok()) {
      EXPECT_EQ(timeout.failure().code, "INVALID_ARGUMENT");
      EXPECT_EQ(timeout.failure().message, "timeout必须为0～10分钟内的时间，例如30s");
    }
  }
  Options none;
  const Result<nanoseconds>& timeout = none.timeout();
  ASSERT_TRUE(timeout.ok());
  EXPECT_EQ(timeout.value(), std::chrono::seconds(30));
}

}  // namespace
