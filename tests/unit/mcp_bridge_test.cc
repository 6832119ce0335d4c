#include "mcp/bridge.h"

#include <gtest/gtest.h>

#include "system/input.h"
#include "system/pipeline.h"
#include "mcp/tools.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "json_support.h"

namespace {

const Era kCurrent{false, "2025-11-25"};

TEST(ReadArguments, SplitsControlsPathAndBodyAsTheFlagsWould) {
  const Operation& list = *findOperation("record list");
  ToolCall call;
  json::Value arguments = decoded(R"({"tableId":"17","all":true,"dryRun":false,"confirm":"yes",)"
                                  R"("idempotencyKey":12345678,"limit":5})");
  ASSERT_FALSE(readArguments(list, arguments, call));
  EXPECT_EQ(call.path.table, "17");
  EXPECT_TRUE(call.controls.all);
  // Only true turns a control on.
  EXPECT_FALSE(call.controls.dryRun);
  EXPECT_FALSE(call.controls.confirmed);
  // A key that is no string reaches the key check as written, to be refused there.
  EXPECT_EQ(call.controls.idempotencyKey, "12345678");
  EXPECT_EQ(json::write(call.body, json::Style::Compact), R"({"limit":5})");
  // Where the path has no table, the table is a body member, as --table is.
  const Operation& views = *findOperation("view list");
  ToolCall bodyTable;
  ASSERT_FALSE(readArguments(views, decoded(R"({"tableId":"17"})"), bodyTable));
  EXPECT_EQ(bodyTable.path.table, "");
  EXPECT_TRUE(bodyTable.body.has("tableId"));
  ToolCall refused;
  ASSERT_TRUE(readArguments(list, decoded("[1]"), refused));
}

TEST(ReadArguments, NeverTurnsANumberIntoAnId) {
  ToolCall call;
  json::Value numbers = decoded(R"({"tableId":17,"id":1793000000000000003})");
  ASSERT_FALSE(readArguments(*findOperation("record get"), numbers, call));
  EXPECT_EQ(call.path.table, "");
  EXPECT_EQ(call.path.id, "");
}

TEST(ToolResult, SuccessCarriesTheEnvelopeTheGeneratedKeyAndIncompleteness) {
  CallOutcome outcome;
  outcome.response.data = decoded(R"({"rows":[],"truncated":true})");
  outcome.generatedKey = "0123456789abcdef0123456789abcdef";
  json::Value result = toolResult(outcome, kCurrent);
  EXPECT_FALSE(result.has("isError"));
  const json::Value& envelope = *result.find("structuredContent");
  EXPECT_TRUE(envelope.find("ok")->isTrue());
  const json::Value& meta = *envelope.find("meta");
  EXPECT_EQ(meta.find("idempotencyKey")->text(), outcome.generatedKey);
  EXPECT_TRUE(meta.find("truncated")->isTrue());
  Failure partial = partialResult();
  const json::Value& incompleteness = *meta.find("incomplete");
  EXPECT_EQ(incompleteness.find("code")->text(), partial.code);
  EXPECT_EQ(incompleteness.find("exit")->text(), std::to_string(partial.exit));
  // The text block is the same envelope.
  EXPECT_EQ(result.find("content")->items()[0].find("text")->text(), json::write(envelope, json::Style::Compact));
}

TEST(ToolResult, FailureIsShownRedactedWithItsExitCode) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJlLXNpZ25hdHVyZQ";
  for (const auto& [failure, code, exit] :
       {std::tuple{fail(Code::Cancelled, "echo " + token), "CANCELLED", 9},
        std::tuple{plainError("disk said " + token), "LOCAL_ERROR", 1}}) {
    CallOutcome outcome;
    outcome.response.failure = failure;
    json::Value result = toolResult(outcome, kCurrent);
    EXPECT_TRUE(result.find("isError")->isTrue());
    const json::Value& error = *result.find("structuredContent")->find("error");
    EXPECT_EQ(error.find("code")->text(), code);
    EXPECT_EQ(error.find("exit")->text(), std::to_string(exit));
    std::string text(result.find("content")->items()[0].find("text")->text());
    EXPECT_EQ(text.find(token), std::string::npos) << text;
    EXPECT_EQ(json::write(result, json::Style::Compact).find(token), std::string::npos);
  }
  // The run's credential, in whatever shape, is redacted from both forms.
  const std::string credential = "plain-credential-of-this-run";
  for (bool failed : {false, true}) {
    CallOutcome outcome;
    outcome.credential = credential;
    if (failed) {
      outcome.response.failure = fail(Code::RemoteError, "echo " + credential);
    } else {
      outcome.response.data = decoded(R"({"echo":"x)" + credential + R"(x"})");
    }
    std::string shown = json::write(toolResult(outcome, kCurrent), json::Style::Compact);
    EXPECT_EQ(shown.find(credential), std::string::npos) << shown;
    EXPECT_NE(shown.find("[REDACTED]"), std::string::npos) << shown;
  }
  // The first handshake revision has no structured content.
  CallOutcome outcome;
  outcome.response.failure = fail(Code::InvalidArgument, "x");
  EXPECT_FALSE(toolResult(outcome, Era{false, "2025-03-26"}).has("structuredContent"));
}

}  // namespace

namespace {

// The hint a failure's tool result carries, or "" for none.
std::string hintOf(const Failure& failure) {
  CallOutcome outcome;
  outcome.response.failure = failure;
  json::Value result = toolResult(outcome, kCurrent);
  const json::Value& error = *result.find("structuredContent")->find("error");
  EXPECT_EQ(error.find("message")->text(), failure.message);
  const json::Value* hint = error.find("hint");
  return hint != nullptr ? std::string(hint->text()) : std::string();
}

Failure refusal(const char* command, RunControls controls) {
  MaybeFailure failure = policy(*findOperation(command), controls);
  EXPECT_TRUE(failure) << command;
  return failure.value_or(fail(Code::LocalError, "none"));
}

Failure pathRefusal(const char* command, PathValues values) {
  Result<std::string> path = fillPath(*findOperation(command), values);
  EXPECT_FALSE(path.ok()) << command;
  return path.ok() ? fail(Code::LocalError, "none") : path.failure();
}

TEST(ToolResult, HintsSayInToolArgumentsWhatTheCommandLineAsksOfItsFlags) {
  // The failures come from the shared steps themselves, so that a change of
  // their wording that the hints no longer recognise shows here.
  struct Case {
    Failure failure;
    const char* hint;  // a piece of it; "" for none
  };
  Failure unknown = fail(Code::NetworkError, "x");
  unknown.details = decoded(R"({"outcome":"UNKNOWN","idempotencyKey":"key-0123456789"})");
  for (const Case& c : std::vector<Case>{
           {refusal("key revoke-self", {}), "confirm: true"},
           {refusal("table list", {false, false, true, ""}), "all: true follows pages of record_list only"},
           {refusal("key revoke-self", {true, true, false, ""}), "leave dryRun out"},
           {pathRefusal("record get", {"", "17"}), "Pass id"},
           {pathRefusal("record list", {"", ""}), "Pass tableId"},
           {pathRefusal("record list", {"5", "17"}), "takes no id"},
           {unknown, "with idempotencyKey \"key-0123456789\""},
           {fail(Code::InvalidArgument, "缺少必填字段 values"), ""},
       }) {
    SCOPED_TRACE(c.failure.message);
    std::string hint = hintOf(c.failure);
    if (std::string(c.hint).empty()) {
      EXPECT_EQ(hint, "");
    } else {
      EXPECT_NE(hint.find(c.hint), std::string::npos) << hint;
      EXPECT_EQ(hint.find("--"), std::string::npos) << hint;
    }
  }
}

}  // namespace
