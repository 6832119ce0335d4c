#include "mcp/control_arguments.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mcp/tools.h"
#include "platform/json_writer.h"

namespace {

bool lists(const platform::json::Value& names, std::string_view name) {
  for (const platform::json::Value& listed : names.items()) {
    if (listed.isString() && listed.text() == name) return true;
  }
  return false;
}

std::string written(const platform::json::Value& value) {
  return platform::json::write(value, platform::json::Style::Compact);
}

// A row's schema is in the input schema of every tool that takes it, as the
// row makes it and required as the row says, and in no other tool's unless
// the catalog has a member of that name.
TEST(ControlArguments, EachSchemaIsInTheToolsThatTakeItAndNoOthers) {
  for (const Operation& operation : operations()) {
    platform::json::Value schema = inputSchema(operation);
    const platform::json::Value& properties = *schema.find("properties");
    const platform::json::Value* own = operation.inputSchema.find("properties");
    for (const ControlArgument& argument : controlArguments()) {
      SCOPED_TRACE(std::string(operation.command).append(" ").append(argument.name));
      bool taken = argument.takenBy(operation);
      bool catalogs = own != nullptr && own->has(argument.name);
      const platform::json::Value* shown = properties.find(argument.name);
      if (!taken) {
        EXPECT_EQ(shown != nullptr, catalogs);
        EXPECT_FALSE(lists(*schema.find("required"), argument.name) && !catalogs);
        continue;
      }
      ASSERT_NE(shown, nullptr);
      if (argument.schema == nullptr) {
        EXPECT_TRUE(catalogs) << "a row without a schema leans on the catalog's";
      } else {
        EXPECT_EQ(written(*shown), written(argument.schema(operation)));
      }
      EXPECT_EQ(lists(*schema.find("required"), argument.name), argument.required);
    }
  }
}

// Two rows of one name, or two hints for one remedy, would leave the second
// unread.
TEST(ControlArguments, NamesAndHintedRemediesAreEachOnesOwn) {
  std::set<std::string> names;
  std::set<Remedy> remedies;
  for (const ControlArgument& argument : controlArguments()) {
    EXPECT_TRUE(names.insert(argument.name).second) << argument.name;
    EXPECT_EQ(controlArgument(argument.name), &argument);
    for (const ControlHint& hint : {argument.whenGiven, argument.whenMissing}) {
      if (hint.remedy == Remedy::None) continue;
      EXPECT_TRUE(remedies.insert(hint.remedy).second) << argument.name;
      ASSERT_NE(hint.text, nullptr) << argument.name;
      EXPECT_EQ(controlHint(hint.remedy), hint.text());
    }
  }
  EXPECT_EQ(controlArgument("values"), nullptr);
  EXPECT_EQ(controlHint(Remedy::LogIn), "");
}

}  // namespace
