#include "mcp/argument_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_support.h"
#include "system/pipeline.h"

namespace {

TEST(ArgumentMembers, NameWhatThePipelineRefusesAsTheToolTakesIt) {
  struct Case {
    const char* command;
    const char* arguments;
    const char* prefix;
    const char* member;  // "" when the members hold, or the pipeline refuses the call for another reason first
    const char* hint;    // how the hint begins
  };
  for (const Case& c : std::vector<Case>{
           {"record list", R"({"tableId":"1","limit":5,"all":true,"select":["2"]})", "", "", ""},
           {"record create", R"({"tableId":"1","values":{"5":"a"},"dryRun":true,"idempotencyKey":"key-0001"})", "",
            "", ""},
           {"field update", R"({"tableId":"1","id":"2","expectedVersion":1,"name":"Total"})", "", "", ""},
           // The defaults the pipeline fills in are not missing.
           {"app list", R"({})", "", "", ""},
           // Confirmation and --all are checked before the members.
           {"key revoke-self", R"({"bogus":1})", "", "", ""},
           {"record get", R"({"all":true})", "", "", ""},
           {"record list", R"({})", "", "tableId", "Pass tableId: the table id from table_list"},
           {"record get", R"({"tableId":"1","id":"a/b"})", "", "id", "Pass id: the record id from record_list"},
           {"record list", R"({"tableId":"1","id":"2"})", "", "id", "Leave id out: record_list takes all, "},
           {"record create", R"({"tableId":"1"})", "", "values", "Pass values: record_create needs it"},
           {"record create", R"({"tableId":"1","values":{"5":"a"},"bogus":1})", "", "bogus",
            "Leave bogus out: record_create takes dryRun, idempotencyKey, tableId and values only."},
           {"view get", R"({})", "arguments", "arguments.id", "Pass arguments.id: the view id from view_list"},
       }) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    const Operation& operation = *findOperation(c.command);
    Result<ToolCall, ArgumentError> read = readArguments(operation, decoded(c.arguments));
    ASSERT_TRUE(read.ok());
    std::optional<ArgumentError> error = checkArgumentMembers(operation, read.value(), c.prefix);
    if (std::string(c.member).empty()) {
      EXPECT_FALSE(error) << error->message;
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->details.find("member")->text(), c.member);
    EXPECT_EQ(error->hint.find(c.hint), 0u) << error->hint;
    // The message stays the one the pipeline gives.
    ToolCall& call = read.value();
    Result<std::string> path = fillPath(operation, call.path);
    MaybeFailure body = path.ok() ? finishBody(operation, call.controls.dryRun, call.body) : std::nullopt;
    EXPECT_EQ(error->message, path.ok() ? body->message : path.failure().message);
  }
}

}  // namespace
