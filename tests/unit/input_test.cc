/*
 * Tests assembleInput, which turns the parsed options of a catalog operation, together with its
 * JSON arguments and standard input, into a request body and a request path. The assemble helper
 * looks up the command and runs assembly with a string standing in for standard input. It gives
 * back either the compact JSON body and path or the failure message, and every refusal is expected
 * to be INVALID_ARGUMENT with exit status 2. Separate tests cover the forms a JSON argument can
 * take and the single read of standard input.
 */
#include <gtest/gtest.h>

#include "system/catalog.h"
#include "system/input.h"
#include "platform/json_writer.h"

namespace {

struct Assembly {
  std::string body;
  std::string path;
  std::string failure;  // the message, or empty
};

Assembly assemble(const std::string& command, const Options& options, const std::string& stdinText = "") {
  platform::StringInStream in(stdinText);
  const Operation* op = findOperation(command);
  EXPECT_TRUE(op != nullptr) << command;
  Result<RequestInput> request = assembleInput(options, *op, in);
  if (!request.ok()) {
    EXPECT_EQ(request.failure().code, "INVALID_ARGUMENT");
    EXPECT_EQ(request.failure().exit, 2);
    return {"", "", request.failure().message};
  }
  // The body is written compactly so that the expected text can be compared byte for byte.
  return {platform::json::write(request.value().body, platform::json::Style::Compact), request.value().path, ""};
}

struct Case {
  const char* name;
  const char* command;
  Options options;
  Assembly want;
};

TEST(Input, AssemblesBodyAndPath) {
  // A flag given beside --data wins over the same member in it (limit 7 over 5). An id of 128
  // characters is accepted and one of 129 refused. 9223372036854775808 is 2 to the 63rd, one past
  // the largest signed 64-bit value, so it is refused even though it has only digits; a plus sign
  // and leading zeros are accepted. A member set to null counts as present, so no default fills
  // it, yet it counts as missing where it is required.
  const Case cases[] = {
      {"record list defaults", "record list", {{Flag::Table, "42"}},
       {R"({"limit":100})", "/open/v1/tables/42/records/query", ""}},
      {"flag overrides data", "record list", {{Flag::Table, "42"}, {Flag::Data, R"({"limit":5})"}, {Flag::Limit, "7"}},
       {R"({"limit":7})", "/open/v1/tables/42/records/query", ""}},
      {"paging defaults", "key list", {}, {R"({"pageNo":1,"pageSize":20})", "/open/v1/keys/page-query", ""}},
      {"defaults where nothing is required", "member list", {},
       {R"({"pageNo":1,"pageSize":20})", "/open/v1/members/page-query", ""}},
      {"null member is present for defaults but missing for required", "key list",
       {{Flag::Data, R"({"pageNo":null})"}}, {"", "", "缺少必填字段 pageNo"}},
      {"view list takes tableId in the body", "view list", {{Flag::Table, "7"}},
       {R"({"pageNo":1,"pageSize":20,"tableId":"7"})", "/open/v1/views/page-query", ""}},
      {"app list refuses tableId", "app list", {{Flag::Table, "7"}}, {"", "", "命令不支持输入字段 tableId"}},
      {"id on a path without id", "app list", {{Flag::Id, "5"}}, {"", "", "此命令不接受 --id"}},
      {"empty id counts as absent", "app list", {{Flag::Id, ""}},
       {R"({"pageNo":1,"pageSize":20})", "/open/v1/apps/page-query", ""}},
      {"tableId is checked first", "field update", {}, {"", "", "必须提供有效路径参数 --table"}},
      {"id with a slash", "team get", {{Flag::Id, "1/2"}}, {"", "", "必须提供有效路径参数 --id"}},
      {"id of 129 characters", "team get", {{Flag::Id, std::string(129, 'a')}}, {"", "", "必须提供有效路径参数 --id"}},
      {"id of 128 characters", "team get", {{Flag::Id, std::string(128, 'a')}},
       {"{}", "/open/v1/teams/" + std::string(128, 'a'), ""}},
      {"both placeholders", "field update",
       {{Flag::Table, "T1"}, {Flag::Id, "F_2"}, {Flag::Data, R"({"expectedVersion":3})"}},
       {R"({"expectedVersion":3})", "/open/v1/tables/T1/fields/F_2", ""}},
      {"page zero", "app list", {{Flag::Page, "0"}}, {"", "", "整数参数无效 --page"}},
      {"page negative", "app list", {{Flag::Page, "-3"}}, {"", "", "整数参数无效 --page"}},
      {"page fraction", "app list", {{Flag::Page, "2.5"}}, {"", "", "整数参数无效 --page"}},
      {"page text", "app list", {{Flag::Page, "abc"}}, {"", "", "整数参数无效 --page"}},
      {"page with plus", "app list", {{Flag::Page, "+5"}},
       {R"({"pageNo":5,"pageSize":20})", "/open/v1/apps/page-query", ""}},
      {"page with leading zeros", "app list", {{Flag::PageSize, "007"}},
       {R"({"pageNo":1,"pageSize":7})", "/open/v1/apps/page-query", ""}},
      {"page beyond 64 bits", "app list", {{Flag::Page, "9223372036854775808"}}, {"", "", "整数参数无效 --page"}},
      {"list keeps empty pieces", "data profile", {{Flag::Table, "9"}, {Flag::Fields, "a,,b"}},
       {R"({"fields":["a","","b"]})", "/open/v1/tables/9/profile", ""}},
      {"empty string flag counts as given", "table create", {{Flag::App, ""}, {Flag::Name, "x"}},
       {R"({"appId":"","name":"x"})", "/open/v1/tables", ""}},
      {"dry run marks the body", "app create", {{Flag::Name, "Shop"}, {Flag::DryRun, "true"}},
       {R"({"dryRun":true,"name":"Shop"})", "/open/v1/apps", ""}},
      {"values as JSON", "record create", {{Flag::Table, "1"}, {Flag::Values, R"({"11":"1234.50"})"}},
       {R"({"values":{"11":"1234.50"}})", "/open/v1/tables/1/records", ""}},
      {"values must be an object", "record create", {{Flag::Table, "1"}, {Flag::Values, "[1]"}},
       {"", "", "输入必须为单个JSON对象"}},
      {"allowed members before the GET check", "auth whoami", {{Flag::Name, "x"}},
       {"", "", "命令不支持输入字段 name"}},
      {"GET without body", "auth whoami", {}, {"{}", "/open/v1/me", ""}},
      {"required member missing", "table create", {{Flag::App, "1"}}, {"", "", "缺少必填字段 name"}},
      {"numbers keep their text", "record create",
       {{Flag::Table, "1"}, {Flag::Data, R"({"values":{"12":12345678901234567890123}})"}},
       {R"({"values":{"12":12345678901234567890123}})", "/open/v1/tables/1/records", ""}},
  };
  for (const Case& c : cases) {
    Assembly got = assemble(c.command, c.options);
    // The failure is checked first; on a refusal, the body and path must both be empty.
    EXPECT_EQ(got.failure, c.want.failure) << c.name;
    EXPECT_EQ(got.body, c.want.body) << c.name;
    EXPECT_EQ(got.path, c.want.path) << c.name;
  }
}

TEST(Input, JsonArgumentForms) {
  struct JsonCase {
    const char* name;
    std::string argument;
    std::string stdinText;
    std::string failure;
  };
  // An argument starting with @ names a file to read and @- reads standard input; anything else is
  // taken as JSON text. 10485760 bytes is 10 MiB, and the literal adds eight bytes of wrapper
  // around that many x characters, so it goes over the bound.
  const JsonCase cases[] = {
      {"literal object", R"({"limit":5})", "", ""},
      {"standard input", "@-", R"({"limit":5})", ""},
      {"empty standard input", "@-", "", "输入必须为单个JSON对象"},
      {"missing file", "@/nonexistent/velmora.json", "", "无法读取JSON文件"},
      {"bare at sign", "@", "", "无法读取JSON文件"},
      {"null", "null", "", "输入必须为单个JSON对象"},
      {"array", "[]", "", "输入必须为单个JSON对象"},
      {"duplicate names", R"({"a":1,"a":2})", "", "输入必须为单个JSON对象"},
      {"trailing content", "{} {}", "", "输入必须为单个JSON对象"},
      {"literal over the bound", "{\"a\":\"" + std::string(10485760, 'x') + "\"}", "",
       "JSON输入超过10MiB或读取失败"},
  };
  for (const JsonCase& c : cases) {
    platform::StringInStream in(c.stdinText);
    // Every form must end as exactly one JSON object: null, an array, a repeated member name or a
    // second value after the first are all refused.
    Result<platform::json::Value> value = jsonInput(Flag::Data, c.argument, in);
    EXPECT_EQ(value.ok() ? "" : value.failure().message, c.failure) << c.name;
  }
}

TEST(Input, StandardInputIsReadOnce) {
  // --values and --field-config both reading standard input: the second finds it empty.
  Assembly got = assemble("field create", {{Flag::Table, "1"}, {Flag::Name, "n"}, {Flag::Type, "text"},
                                           {Flag::Values, "@-"}, {Flag::FieldConfig, "@-"}},
                          R"({"precision":2})");
  // The second reader gets an empty input and fails as empty standard input does, so this failure
  // shows the first reader consumed standard input.
  EXPECT_EQ(got.failure, "输入必须为单个JSON对象");
}

}  // namespace
