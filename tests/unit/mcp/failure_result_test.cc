#include "mcp/failure_result.h"

#include <gtest/gtest.h>

#include "mcp/exact_numbers.h"
#include "mcp/result_cut.h"
#include "platform/json_writer.h"
#include "json_support.h"

namespace {

ShownFailure serviceFailure(const std::string& details, const std::string& meta, std::string generatedKey) {
  Response response;
  Failure failure = fail(Code::RemoteError, "a&b <c> \"quoted\"");
  if (!details.empty()) failure.details = decoded(details);
  response.failure = std::move(failure);
  if (!meta.empty()) response.meta = decoded(meta);
  return failedCall(std::move(response), std::move(generatedKey));
}

// The budget decides from the sizes alone whether a failure is shown whole,
// so they must be the bytes the result then holds, for every shape of
// failure: members out of name order, numbers a double cannot hold (two bytes
// longer in the structured content), escapes, no meta.
TEST(FailureSize, IsTheBytesOfTheTextBlockAndOfTheStructuredContent) {
  struct Case {
    const char* what;
    ShownFailure failure;
  };
  Case cases[] = {
      {"service details out of order, with exact numbers",
       serviceFailure(R"({"z":[12345678901234567890,1.5],"a":{"y":0.1234567890123456789,"b":"<&>"}})",
                    R"({"requestId":"r-1","httpStatus":409})", "")},
      {"a generated key in meta",
       serviceFailure(R"({"n":1})", R"({"operation":"records.create"})", "0123456789abcdef0123456789abcdef")},
      {"no details, no meta", serviceFailure("", "", "")},
  };
  for (Case& c : cases) {
    FailureSize size = failureSize(c.failure);
    std::string text = errorLine(c.failure.envelope);
    platform::json::Value structured = structuredForm(failureStructure(std::move(c.failure)));
    EXPECT_EQ(size.text, text.size()) << c.what;
    EXPECT_EQ(size.structured, compactSize(structured)) << c.what;
  }
}

}  // namespace
