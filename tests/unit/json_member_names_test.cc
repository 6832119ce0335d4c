#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/json_reader.h"

namespace {

// The names of an object's members: short ones are held inside the value,
// long ones are not; numbered without padding, "k10" sorts before "k2", so
// the text is out of order from the eleventh member on.
std::vector<std::string> memberNames(std::size_t count, bool longNames, bool ascending) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, ascending ? "%04zu" : "%zu", i);
    names.push_back((longNames ? "a-long-member-name-" : "k") + std::string(number));
  }
  return names;
}

// An object of those names, in that order, the value of each its position.
std::string objectText(const std::vector<std::string>& names) {
  std::string text = "{";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "\"" : ",\"") + names[i] + "\":" + std::to_string(i);
  }
  return text + "}";
}

// Both entry points: the one that views the text and the one that takes it.
std::vector<bool> readBothWays(const std::string& text, std::vector<platform::json::Value>& values,
                               std::vector<platform::json::ReadError>& errors) {
  values.resize(2);
  errors.resize(2);
  return {platform::json::decode(text, values[0], &errors[0]),
          platform::json::decode(std::string(text), values[1], &errors[1])};
}

// Around the sizes where the check for repeated names changes its method, an
// object is read whatever the length and order of its names, and a name
// repeated at its end is refused.
TEST(JsonMemberNames, ObjectsOfManyMembers) {
  for (std::size_t count : {16u, 17u, 18u, 1000u}) {
    for (bool longNames : {false, true}) {
      for (bool ascending : {true, false}) {
        const std::vector<std::string> names = memberNames(count, longNames, ascending);
        const std::string shape = std::to_string(count) + (longNames ? " long" : " short") +
                                  (ascending ? " ascending" : " unordered") + " names";
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        std::vector<platform::json::Value> values;
        std::vector<platform::json::ReadError> errors;
        for (bool read : readBothWays(objectText(names), values, errors)) ASSERT_TRUE(read) << shape;
        for (const platform::json::Value& value : values) {
          ASSERT_EQ(value.members().size(), count) << shape;
          for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(value.members()[i].first, sorted[i]) << shape;
            ASSERT_NE(value.find(names[i]), nullptr) << shape << ": " << names[i];
            EXPECT_EQ(value.find(names[i])->text(), std::to_string(i)) << shape << ": " << names[i];
          }
        }
        for (const std::string& repeated : {names.front(), names[count / 2], names.back()}) {
          std::vector<std::string> withRepeat = names;
          withRepeat.push_back(repeated);
          for (bool read : readBothWays(objectText(withRepeat), values, errors)) EXPECT_FALSE(read) << shape;
          for (const platform::json::ReadError& err : errors) {
            EXPECT_EQ(err.kind, platform::json::ReadFailure::DuplicateName) << shape << ": " << repeated;
          }
        }
      }
    }
  }
}

// Names read while a nested object is read and dropped stay readable to the
// check of the object around it.
TEST(JsonMemberNames, RepeatAfterNestedObjects) {
  std::string text = "{";
  for (int i = 0; i < 20; ++i) {
    text += "\"k" + std::to_string(i) + "\":{\"n" + std::to_string(i) + "\":{\"x\":1,\"y\":[{\"z\":2}]}},";
  }
  platform::json::Value value;
  platform::json::ReadError err;
  EXPECT_TRUE(platform::json::decode(text + "\"k20\":0}", value, &err));
  EXPECT_EQ(value.members().size(), 21u);
  EXPECT_FALSE(platform::json::decode(text + "\"k7\":0}", value, &err));
  EXPECT_EQ(err.kind, platform::json::ReadFailure::DuplicateName);
}

}  // namespace
