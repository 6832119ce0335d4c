#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json_reader.h"

namespace {

using platform::json::Outline;
using platform::json::ReadError;
using platform::json::ReadOptions;

// Inputs where a check could part from decode: each failure kind at the
// places the reader finds it, and texts that pass with strings, names and
// nesting that a check reads without keeping.
const std::vector<std::string> kInputs = {
    "", " ", "{}", "[]", "\"x\"", "-12.5e+3", "true", "nul", "tru", "-", "1.", "1e+", "01", "1 2", "{} x",
    "\xEF\xBB\xBF{}", "]", R"({"a":})", "[1,]", R"({"a":1,})", "[,1]", "[1 2]", R"({"a" 1})", "[1}",
    R"({"a":1])", "[1", "\"abc", "\"a\tb\"", R"("\x41")", R"("\u12")", R"("\u12G4")", "[\"\xE4\xB8\xAD\",]",
    R"({"a":1,"a":2})", R"({"a":1,"\u0061":2})", "{\"\\u00e9\":1,\"\xC3\xA9\":2}", R"({"\"":1,"\u0022":2})",
    R"({"b":1,"a":2,"b":3})", R"({"a":1,2:3})", R"({true:1})", R"({[]:1})", R"({tru:1})", R"({-:1})",
    R"({"a":{"a":1}})", R"([{"a":1},{"a":2}])", R"({"a":1,"a":2,})", R"({"a":1,,"a":2})",
    R"({"a":1,"a":2} x)", R"({"a":]} x)", "[1,] x",
    R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,)"
    R"("k10":0,"k11":1,"k12":2,"k13":3,"k14":4,"k15":5,"k16":6,"k17":7,"k3":0})",
    R"({"z":[1,{"y":null,"x":false}],"a":"\ud83d\ude00 \ud800"})", "\"a\xFF" "b\"", "\"\xE2\x80\xA8\"",
    std::string(65, '[') + std::string(65, ']'), std::string(66, '[') + std::string(66, ']'),
    std::string(66, '[') + "1", "[1," + std::string(65, '[') + std::string(65, ']') + "]",
    "[" + std::string(65, '[') + std::string(65, ']') + R"(,{"a":1,"a":2}])",
    R"({"a":1,"a":)" + std::string(70, '[') + std::string(70, ']') + "}",
};

// A check gives the verdict of decode, and on failure its kind and offset,
// for the strict reader and the lenient one alike.
TEST(JsonCheck, SameVerdictAndErrorAsDecode) {
  for (const ReadOptions& options : {ReadOptions{}, ReadOptions{.strict = false, .maxDepth = 1000}}) {
    for (const std::string& input : kInputs) {
      platform::json::Value value;
      ReadError decoded;
      ReadError checked;
      Outline outline;
      ReadError outlined;
      bool read = platform::json::decode(input, value, options, &decoded);
      EXPECT_EQ(platform::json::check(input, options, &checked), read) << input;
      EXPECT_EQ(platform::json::check(input, outline, options, &outlined), read) << input;
      if (read) continue;
      for (const ReadError& err : {checked, outlined}) {
        EXPECT_EQ(err.kind, decoded.kind) << input;
        EXPECT_EQ(err.offset, decoded.offset) << input;
      }
    }
  }
}

struct Want {
  std::uint32_t close;
  std::uint32_t after;
  bool unsorted;
  bool asWritten;
  bool partsAsWritten;
};

void expectOutline(const std::string& text, const std::vector<Want>& want, ReadOptions options = {}) {
  Outline outline;
  ReadError err;
  ASSERT_TRUE(platform::json::check(text, outline, options, &err)) << text;
  ASSERT_EQ(outline.containers.size(), want.size()) << text;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(outline.containers[i].close, want[i].close) << text << " #" << i;
    EXPECT_EQ(outline.containers[i].after, want[i].after) << text << " #" << i;
    EXPECT_EQ(outline.containers[i].unsorted, want[i].unsorted) << text << " #" << i;
    EXPECT_EQ(outline.containers[i].asWritten, want[i].asWritten) << text << " #" << i;
    EXPECT_EQ(outline.containers[i].partsAsWritten, want[i].partsAsWritten) << text << " #" << i;
  }
}

// The outline holds the containers in the order they open, where each
// closes, the entry after all it holds, which strict objects come with their
// names out of order, and which are their own compact text: without white
// space, strings to decode, or objects out of order, inside them at any depth.
// An object whose names alone are out of order has its parts as written.
TEST(JsonCheck, OutlineOfContainers) {
  const std::string text = R"({"b":[1,{"y":1,"x":2}],"c":{}} )";
  expectOutline(text, {{29, 4, false, false, false},
                       {21, 3, false, false, false},
                       {20, 3, true, false, true},
                       {28, 4, false, true, true}});
  expectOutline(text,
                {{29, 4, false, true, true}, {21, 3, false, true, true}, {20, 3, false, true, true}, {28, 4, false, true, true}},
                ReadOptions{.strict = false, .maxDepth = 64});
  expectOutline(R"([{"a":"x"}, {"a":"\n"},{"\u0061":1},["x\u2028"],[["\u00e9"]]])",
                {{60, 7, false, false, false},
                 {9, 2, false, true, true},
                 {21, 3, false, false, false},
                 {34, 4, false, false, false},
                 {46, 5, false, false, false},
                 {59, 7, false, false, false},
                 {58, 7, false, false, false}});
  expectOutline(R"([{"b":1,"a":[2]},{"b":{"d":1,"c":2}}])",
                {{36, 5, false, false, false},
                 {15, 3, true, false, true},
                 {14, 3, false, true, true},
                 {35, 5, false, false, false},
                 {34, 5, true, false, true}});
  expectOutline("[ 1]", {{3, 1, false, false, false}});
  expectOutline(R"({"b":1 ,"a":2})", {{13, 1, true, false, false}});
  expectOutline(R"({"a" :1})", {{7, 1, false, false, false}});
}

}  // namespace
