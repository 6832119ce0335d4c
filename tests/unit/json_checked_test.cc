#include "platform/json_checked.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json_writer.h"
#include "json_support.h"

namespace {

using platform::json::CheckedText;
using platform::json::Style;
using platform::json::TextValue;

const Style kStyles[] = {Style::Compact, Style::CompactHtml, Style::IndentedHtml};

CheckedText checked(const std::string& text) {
  CheckedText out;
  platform::json::ReadError err;
  EXPECT_TRUE(platform::json::checkText(text, out, {}, &err)) << text;
  return out;
}

// The value written from its text, whole and in pieces of any size.
std::string writtenFromText(const std::string& text, Style style,
                            const platform::json::Rewrite* rewrite = nullptr) {
  CheckedText c = checked(text);
  std::string whole;
  platform::json::write(TextValue(c), whole, style, rewrite);
  std::string pieces;
  EXPECT_TRUE(platform::json::write(TextValue(c), style, [&](std::string_view piece) {
    pieces += piece;
    return true;
  }, rewrite));
  EXPECT_EQ(pieces, whole) << text;
  return whole;
}

// Written from the text in every style, a value comes out as the tree
// decoded from it is written.
TEST(JsonChecked, WritesAsTheDecodedTree) {
  const std::string deep = std::string(62, '[') + R"({"b":1,"a":[]})" + std::string(62, ']');
  std::string wide = "{";
  for (int i = 40; i > 0; --i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + (i > 1 ? "," : "");
  wide += "}";
  // Larger than a piece handed over at once, inside an object written sorted.
  std::string large = R"({"z":1,"a":[)";
  for (int i = 0; i < 3000; ++i) {
    large += std::string(i > 0 ? "," : "") + R"({"id":")" + std::to_string(i) + R"(","v":"<&>"})";
  }
  large += "]}";
  // Records whose members are each as written, only out of order, and one
  // member larger than a piece.
  std::string records = "[";
  for (int i = 0; i < 3; ++i) {
    records.append(R"({"id":")").append(std::to_string(i));
    records.append(R"(","createdAt":"t","amount":1.50,"values":{"a":[1,{}],"b":"x"}},)");
  }
  records.append(R"({"z":")").append(70000, 'z').append(R"(","a":[true,null]}])");
  const std::vector<std::string> cases = {
      R"({"b":1,"a":2,"c":{"z":[3,{"y":null,"x":true}],"m":false}})",
      R"({"a":"\"quoted\" \\ \/ \b\f\n\r\t \u0001 \u00e9 \ud83d\ude00 \ud800 \udc00x"})",
      R"(["<b>&amp;</b>", "a<b", "x>y&z", {"<k>":"&"}])",
      "[\"line\xE2\x80\xA8sep\", \"para\xE2\x80\xA9sep\", \"\\u2028\\u2029\"]",
      "[\"bad \xFF byte\", \"cut \xE2\x82\", \"\xC0\xAF\", {\"\xFF\":1,\"a\":2}]",
      "[12345678901234567890123, -0, 1.50, 2.5E-07, 1e400, -9223372036854775809]",
      R"([{}, [], {"a":{}}, [[]], ""])",
      " \n {\"s\" : [ 1 , true , null ] , \"a\" : \"x\" } \t",
      R"({"\u0062":1,"a":2,"\u00e9":3,"e":4})",
      R"("a string alone")",
      "7",
      "null",
      R"({"b":"<b>","a":"&"})",
      R"({"b":{"d":1,"c":2},"a":[{"y":"\n","x":0}]})",
      deep,
      wide,
      large,
      records,
  };
  for (const std::string& text : cases) {
    platform::json::Value tree = decoded(text);
    for (Style style : kStyles) {
      EXPECT_EQ(writtenFromText(text, style), platform::json::write(tree, style)) << text << " style " << int(style);
    }
  }
}

// A rewrite reaches every decoded string and name; an object whose names it
// changes is ordered by the changed names, and of two names made alike the
// later one's value stays.
TEST(JsonChecked, RewritesDecodedStrings) {
  const platform::json::Rewrite hide = [](std::string_view text, std::string& changed) {
    std::size_t at = text.find("secret");
    if (at == std::string_view::npos) return false;
    changed.assign(text.substr(0, at)).append("[X]").append(text.substr(at + 6));
    return true;
  };
  const struct {
    std::string input;
    std::string want;
  } cases[] = {
      {R"({"a":"my \u0073ecret","b":["secret",1]})", R"({"a":"my [X]","b":["[X]",1]})"},
      {R"({"secret":1,"A":2,"Z":3})", R"({"A":2,"Z":3,"[X]":1})"},
      {R"({"\u0073ecret":1,"[X]":2})", R"({"[X]":1})"},
      {R"({"[X]":1,"secret":2})", R"({"[X]":2})"},
      {R"({"n":{"secret2":"x<secret>"}})", R"({"n":{"[X]2":"x<[X]>"}})"},
      {R"({"z":"plain","y":{"b":"x secret","a":1}})", R"({"y":{"a":1,"b":"x [X]"},"z":"plain"})"},
      {R"({"z":"plain","y":1})", R"({"y":1,"z":"plain"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(writtenFromText(c.input, Style::Compact, &hide), c.want) << c.input;
}

// Members are found by their decoded names and elements walked in order;
// each decodes alone as it stands in the whole.
TEST(JsonChecked, FindsAndWalksInPlace) {
  const std::string text = R"({"rows":[{"id":"1"},{"id":"2"}],"n\u0061me":"x","next":null})";
  CheckedText c = checked(text);
  TextValue doc(c);
  EXPECT_TRUE(doc.find("name").isString());
  EXPECT_EQ(doc.find("name").raw(), "\"x\"");
  EXPECT_TRUE(doc.find("next").isNull());
  EXPECT_FALSE(doc.find("missing"));
  TextValue rows = doc.find("rows");
  ASSERT_TRUE(rows.isArray());
  platform::json::Elements items(rows);
  TextValue row;
  std::vector<std::string> ids;
  while (items.next(row)) ids.emplace_back(row.decoded().find("id")->text());
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(platform::json::write(doc.decoded(), Style::Compact), platform::json::write(decoded(text), Style::Compact));
}

}  // namespace
