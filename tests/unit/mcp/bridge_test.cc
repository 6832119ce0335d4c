#include "mcp/bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "system/call_context.h"
#include "system/input.h"
#include "system/pipeline.h"
#include "mcp/tools.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "fake_exchange.h"
#include "json_support.h"
#include "memory_store.h"

namespace {

const Era kCurrent{false, "2025-11-25"};

TEST(ReadArguments, SplitsControlsPathAndBodyAsTheFlagsWould) {
  const Operation& list = *findOperation("record list");
  platform::json::Value arguments = decoded(R"({"tableId":"17","all":true,"dryRun":false,"confirm":"yes",)"
                                  R"("idempotencyKey":12345678,"limit":5})");
  Result<ToolCall, ArgumentError> read = readArguments(list, arguments);
  ASSERT_TRUE(read.ok());
  const ToolCall& call = read.value();
  EXPECT_EQ(call.path.table, "17");
  EXPECT_TRUE(call.controls.all);
  // Only true turns a control on.
  EXPECT_FALSE(call.controls.dryRun);
  EXPECT_FALSE(call.controls.confirmed);
  // A key that is no string reaches the key check as written, to be refused there.
  EXPECT_EQ(call.controls.idempotencyKey, "12345678");
  EXPECT_EQ(platform::json::write(call.body, platform::json::Style::Compact), R"({"limit":5})");
  // Where the path has no table, the table is a body member, as --table is.
  const Operation& views = *findOperation("view list");
  Result<ToolCall, ArgumentError> bodyTable = readArguments(views, decoded(R"({"tableId":"17"})"));
  ASSERT_TRUE(bodyTable.ok());
  EXPECT_EQ(bodyTable.value().path.table, "");
  EXPECT_TRUE(bodyTable.value().body.has("tableId"));
  EXPECT_FALSE(readArguments(list, decoded("[1]")).ok());
}

TEST(ReadArguments, NeverTurnsANumberIntoAnId) {
  platform::json::Value numbers = decoded(R"({"tableId":17,"id":1793000000000000003})");
  Result<ToolCall, ArgumentError> read = readArguments(*findOperation("record get"), numbers);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().path.table, "");
  EXPECT_EQ(read.value().path.id, "");
}

TEST(ToolResult, SuccessCarriesTheEnvelopeTheGeneratedKeyAndIncompleteness) {
  CallOutcome outcome;
  outcome.response.data = decoded(R"({"rows":[],"truncated":true})");
  outcome.generatedKey = "0123456789abcdef0123456789abcdef";
  platform::json::Value result = toolResult(outcome, kCurrent);
  EXPECT_FALSE(result.has("isError"));
  const platform::json::Value& envelope = *result.find("structuredContent");
  EXPECT_TRUE(envelope.find("ok")->isTrue());
  const platform::json::Value& meta = *envelope.find("meta");
  EXPECT_EQ(meta.find("idempotencyKey")->text(), outcome.generatedKey);
  EXPECT_TRUE(meta.find("truncated")->isTrue());
  Failure partial = partialResult();
  const platform::json::Value& incompleteness = *meta.find("incomplete");
  EXPECT_EQ(incompleteness.find("code")->text(), partial.code);
  EXPECT_EQ(incompleteness.find("exit")->text(), std::to_string(partial.exit));
  // The text block is the same envelope.
  EXPECT_EQ(result.find("content")->items()[0].find("text")->text(),
            platform::json::write(envelope, platform::json::Style::Compact));
}

TEST(ToolResult, FailureIsShownRedactedWithItsExitCode) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJlLXNpZ25hdHVyZQ";
  for (const auto& [failure, code, exit] :
       {std::tuple{fail(Code::Cancelled, "echo " + token), "CANCELLED", 9},
        std::tuple{plainError("disk said " + token), "LOCAL_ERROR", 1}}) {
    CallOutcome outcome;
    outcome.response.failure = failure;
    platform::json::Value result = toolResult(outcome, kCurrent);
    EXPECT_TRUE(result.find("isError")->isTrue());
    const platform::json::Value& error = *result.find("structuredContent")->find("error");
    EXPECT_EQ(error.find("code")->text(), code);
    EXPECT_EQ(error.find("exit")->text(), std::to_string(exit));
    std::string text(result.find("content")->items()[0].find("text")->text());
    EXPECT_EQ(text.find(token), std::string::npos) << text;
    EXPECT_EQ(platform::json::write(result, platform::json::Style::Compact).find(token), std::string::npos);
  }
  // The run's credential, in whatever shape, is redacted from both forms.
  const std::string credential = "plain-credential-of-this-run";
  for (bool failed : {false, true}) {
    CallOutcome outcome;
    outcome.response.credential = credential;
    if (failed) {
      outcome.response.failure = fail(Code::RemoteError, "echo " + credential);
    } else {
      outcome.response.data = decoded(R"({"echo":"x)" + credential + R"(x"})");
    }
    std::string shown = platform::json::write(toolResult(outcome, kCurrent), platform::json::Style::Compact);
    EXPECT_EQ(shown.find(credential), std::string::npos) << shown;
    EXPECT_NE(shown.find("[REDACTED]"), std::string::npos) << shown;
  }
  // The first handshake revision has no structured content.
  CallOutcome outcome;
  outcome.response.failure = fail(Code::InvalidArgument, "x");
  EXPECT_FALSE(toolResult(outcome, Era{false, "2025-03-26"}).has("structuredContent"));
}

// A failure's structured content is its text block as read back: redacted
// alike, with every member in name order, while the text keeps the envelope's
// order and writes "<", ">" and "&" as they are.
TEST(ToolResult, AFailuresStructuredContentIsItsTextReadBack) {
  const std::string credential = "abcde.fghij.klmno";
  CallOutcome outcome;
  outcome.response.credential = credential;
  Failure failure = fail(Code::RemoteError, "a&b <" + credential + "> \nabcde.fghijk.lmnopq");
  failure.details = decoded(R"({"_x":[1.50,"aaaaaa.bbbbbb.cccccc"],"abcde.fghij.klmno":{"z":1,"a":2}})");
  outcome.response.failure = failure;
  outcome.response.meta = decoded(R"({"requestId":"r-abcde.fghij.klmno"})");
  outcome.generatedKey = "0123456789abcdef0123456789abcdef";
  platform::json::Value result = toolResult(outcome, kCurrent);
  std::string text(result.find("content")->items()[0].find("text")->text());
  EXPECT_EQ(text,
            R"({"ok":false,"error":{"code":"REMOTE_ERROR","message":"a&b <[REDACTED]> \n[REDACTED]",)"
            R"("details":{"_x":[1.50,"[REDACTED]"],"[REDACTED]":{"a":2,"z":1}},"exit":7},)"
            R"("meta":{"idempotencyKey":"0123456789abcdef0123456789abcdef","requestId":"r-[REDACTED]"}})");
  EXPECT_EQ(platform::json::write(*result.find("structuredContent"), platform::json::Style::Compact),
            platform::json::write(decoded(text), platform::json::Style::Compact));
}

}  // namespace

namespace {

// The hint a failure's tool result carries, or "" for none.
std::string hintOf(const Failure& failure) {
  CallOutcome outcome;
  outcome.response.failure = failure;
  platform::json::Value result = toolResult(outcome, kCurrent);
  const platform::json::Value& error = *result.find("structuredContent")->find("error");
  EXPECT_EQ(error.find("message")->text(), failure.message);
  const platform::json::Value* hint = error.find("hint");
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

// A run with no credential: none in the environment, and the store finds none.
Failure withoutCredential() {
  std::string dir = (std::filesystem::temp_directory_path() / "velmora-remedy-XXXXXX").string();
  EXPECT_NE(::mkdtemp(dir.data()), nullptr);
  Environment env;
  env.configDir = dir;
  MemoryStore store;
  Options options;
  platform::StringOutStream traceLog;
  platform::Cancellation cancel;
  FakeExchange exchange;
  Result<CallContext> context = resolveCallContext({options, env, traceLog, cancel, store, exchange});
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(context.ok());
  return context.ok() ? fail(Code::LocalError, "none") : context.failure();
}

// A call whose connection is refused, with `key` as its idempotency key.
Failure unanswered(const char* command, PathValues values, const std::string& key) {
  const Operation& operation = *findOperation(command);
  platform::Cancellation cancel;
  FakeExchange exchange;
  exchange.noAnswer(platform::HttpOutcome::NoResponse, platform::HttpFailure::ConnectionRefused);
  PreparedCall call;
  call.operation = &operation;
  call.input = {decoded(R"({"values":{}})"), fillPath(operation, values).value()};
  call.context.profile.baseUrl = "http://127.0.0.1:9/api";
  call.context.timeout = std::chrono::seconds(30);
  call.context.cancel = &cancel;
  call.context.exchange = &exchange;
  call.key.key = key;
  Response response = perform(call);
  EXPECT_TRUE(response.failure) << command;
  return response.failure.value_or(fail(Code::LocalError, "none"));
}

TEST(ToolResult, EachRemedyIsNamedWhereItsFailureIsMadeAndHintedInToolArguments) {
  // The failures come from the shared steps themselves, so that a step that
  // stops naming its remedy shows here.
  struct Case {
    const char* name;
    Failure failure;
    Remedy remedy;
    const char* hint;  // "" for none
  };
  const std::vector<Case> cases = {
      {"destructive", refusal("key revoke-self", {}), Remedy::Confirm,
       "Revokes or deletes: check the target, then repeat the call with confirm: true. Nothing was sent."},
      {"all pages", refusal("table list", {false, false, true, ""}), Remedy::NoAllPages,
       "all: true follows pages of record_list only; leave it out here."},
      {"dry run", refusal("key revoke-self", {true, true, false, ""}), Remedy::NoDryRun,
       "This tool cannot preview: leave dryRun out."},
      {"id where none is taken", pathRefusal("record list", {"5", "17"}), Remedy::NoId,
       "This tool takes no id argument."},
      {"no id", pathRefusal("record get", {"", "17"}), Remedy::PassId,
       "Pass id: the id string the tool description names (1-128 of A-Za-z0-9_-)."},
      {"id with a slash", pathRefusal("record get", {"1/2", "17"}), Remedy::PassId,
       "Pass id: the id string the tool description names (1-128 of A-Za-z0-9_-)."},
      {"no table", pathRefusal("record list", {"", ""}), Remedy::PassTable,
       "Pass tableId: a table id string from table_list."},
      {"no credential", withoutCredential(), Remedy::LogIn,
       "This server has no usable credential. Whoever starts it sets VELMORA_API_KEY or logs in with velmora auth "
       "login; tool arguments never carry one."},
      {"unanswered write", unanswered("record create", {"", "7"}, "key-0123456789"), Remedy::CheckThenRepeat,
       "The write may or may not have happened: read the resource back, and repeat it only if it did not, with "
       "idempotencyKey \"key-0123456789\"."},
      {"unanswered write without a key", unanswered("record create", {"", "7"}, ""), Remedy::CheckThenRepeat,
       "The write may or may not have happened: read the resource back, and repeat it only if it did not."},
      // A read that got no answer can simply be repeated.
      {"unanswered read", unanswered("record get", {"1", "7"}, ""), Remedy::None, ""},
      {"missing member", fail(Code::InvalidArgument, "缺少必填字段 values"), Remedy::None, ""},
      // The service's own text is never read for a remedy, whatever it names.
      {"service names a flag", answerFailure("INVALID_ARGUMENT", Exit::Argument, "请传入 --id"), Remedy::None, ""},
  };
  std::set<Remedy> named;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.failure.remedy, c.remedy);
    EXPECT_EQ(hintOf(c.failure), c.hint);
    named.insert(c.remedy);
  }
  // Every remedy has its case; CheckThenRepeat is the last of them.
  EXPECT_EQ(named.size(), static_cast<std::size_t>(Remedy::CheckThenRepeat) + 1);
}

}  // namespace
