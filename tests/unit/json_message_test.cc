/*
 * Checks that jsonMessage turns each reader failure into its exact wording, both for texts that
 * fail to decode and for a decoded member read as the wrong type.
 */
#include "system/json_message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json_fields.h"

namespace {

// An empty result means the text decoded, so a case that unexpectedly reads fine fails against its
// wanted message instead of passing.
std::string messageOf(const std::string& text) {
  platform::json::Value value;
  platform::json::ReadError err;
  if (platform::json::decode(text, value, &err)) return "";
  return jsonMessage(err);
}

// Every way a text can fail is worded exactly; a syntax error names the
// 1-based byte position at which the reader stopped.
TEST(JsonMessage, EveryFailureOfTheTextIsWordedExactly) {
  const struct {
    std::string input;
    std::string want;
  } cases[] = {
      {"", "JSON意外结束"},
      {"[1", "JSON意外结束"},
      {"[1 2]", "JSON语法错误：位置4"},
      {"[\"\xE4\xB8\xAD\",]", "JSON语法错误：位置8"},
      {"\xEF\xBB\xBF{}", "JSON语法错误：位置1"},
      {std::string(66, '[') + std::string(66, ']'), "JSON嵌套过深"},
      {R"({"a":})", "JSON格式错误"},
      {R"({"a":1,"a":2})", "JSON对象含重复键"},
      {"{} {}", "JSON包含额外内容"},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(c.input), c.want) << c.input;
}

TEST(JsonMessage, WrongFieldTypeNamesTheMember) {
  platform::json::Value value;
  platform::json::ReadError err;
  ASSERT_TRUE(platform::json::decode(R"({"name":1})", value, &err));
  std::string name;
  // The member holds a number while a string is asked for, so readField fails and fills err for
  // jsonMessage.
  ASSERT_FALSE(platform::json::readField(value, "name", name, &err));
  EXPECT_EQ(jsonMessage(err), "JSON字段类型错误：name");
}

}  // namespace
