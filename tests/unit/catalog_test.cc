/*
 * Checks the operation catalog as data: that its lookup keys are unique across both key kinds,
 * that each entry's fields agree with one another, and how pathParams and findOperation answer.
 * operations() supplies the entries; findOperation resolves either an operation id or a command;
 * pathParams lists the brace-named segments of a path.
 */
#include "system/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// pathParams gives nullopt both for a path without parameters and for a malformed one, so mapping
// nullopt to an empty list lets one allowed-set check cover both.
std::vector<std::string> names(const std::optional<std::vector<std::string>>& list) {
  return list.value_or(std::vector<std::string>{});
}

// findOperation takes either key, so neither may repeat nor name another entry.
TEST(Catalog, LookupKeysAreUnique) {
  std::set<std::string> ops, commands;
  for (const Operation& o : operations()) {
    EXPECT_TRUE(ops.insert(o.operationId).second) << "repeated op " << o.operationId;
    EXPECT_TRUE(commands.insert(o.command).second) << "repeated command " << o.command;
  }
  // Ids and commands share findOperation's key space, so a command equal to some id would make
  // that key ambiguous.
  for (const std::string& command : commands) EXPECT_EQ(ops.count(command), 0u) << command;
}

TEST(Catalog, EntryInvariants) {
  for (const Operation& o : operations()) {
    SCOPED_TRACE(o.operationId);
    // An entry carries a reason exactly when it is disabled.
    EXPECT_EQ(o.reason.empty(), o.enabled);
    // The input schema repeats the enabled flag, and the two must agree.
    const platform::json::Value* runtime = o.inputSchema.find("x-runtime-enabled");
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(*runtime, platform::json::Value::boolean(o.enabled));
    const std::vector<std::string> params = names(pathParams(o.path));
    const std::set<std::vector<std::string>> allowed = {{}, {"id"}, {"tableId"}, {"tableId", "id"}};
    EXPECT_EQ(allowed.count(params), 1u) << o.path;
    // A brace outside a whole segment would never be substituted.
    EXPECT_EQ(std::count(o.path.begin(), o.path.end(), '{'), static_cast<long>(params.size())) << o.path;
    // Catalog commands are two words joined by one space, for example "key list"; "capabilities"
    // is the only one-word command.
    const long spaces = std::count(o.command.begin(), o.command.end(), ' ');
    EXPECT_EQ(spaces, o.command == "capabilities" ? 0 : 1) << o.command;
  }
}

TEST(Catalog, PathParams) {
  struct Case {
    const char* path;
    std::optional<std::vector<std::string>> want;
  };
  // A brace that does not fill a whole segment makes the whole path yield nullopt, while "{}"
  // yields one empty name.
  const Case cases[] = {
      {"/open/v1/tables/{tableId}/fields/{id}", std::vector<std::string>{"tableId", "id"}},
      {"/open/v1/keys/{id}/usage/page-query", std::vector<std::string>{"id"}},
      {"/open/v1/me", std::nullopt},
      {"/open/v1/a{id}/b", std::nullopt},
      {"/open/v1/{id}b/c", std::nullopt},
      {"/open/v1/{}/x", std::vector<std::string>{""}},
      {"{id}", std::vector<std::string>{"id"}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pathParams(c.path), c.want) << c.path;
}

TEST(Catalog, FindOperation) {
  struct Case {
    const char* key;
    const char* wantOp;  // nullptr: no entry
  };
  const Case cases[] = {
      {"key list", "keys.page"},
      {"keys.page", "keys.page"},
      {"API-010", nullptr},
      {"Key list", nullptr},
      {"key  list", nullptr},
      {"key list ", nullptr},
      {"capabilities", "operations.capabilities"},
      {"auth validate", nullptr},
      {"", nullptr},
  };
  // Matching is exact: a different case, a doubled space or a trailing space finds nothing.
  for (const Case& c : cases) {
    const Operation* found = findOperation(c.key);
    if (c.wantOp == nullptr) {
      // The streamed message is built only when the expectation fails, that is when found is
      // non-null.
      EXPECT_FALSE(found) << c.key << " found " << found->operationId;
    } else {
      ASSERT_TRUE(found) << c.key;
      EXPECT_EQ(found->operationId, c.wantOp) << c.key;
    }
  }
}

// A disabled entry is still found, keeping its method and reason.
TEST(Catalog, FindsDisabledEntryWithReason) {
  const Operation* found = findOperation("table delete");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->operationId, "tables.delete");
  EXPECT_FALSE(found->enabled);
  EXPECT_EQ(found->reason, "现有业务服务尚未提供可靠的条件修改，能力暂未启用");
  EXPECT_EQ(found->method, "DELETE");
}

}  // namespace
