/*
 * Tests the tool catalogue: how operations fall into toolsets, how a Scope splits tools into those
 * listed, those left in the unlisted set, and those out of reach, that every enabled operation has
 * a tool text, and how argument types are checked against an operation's input schema. Small
 * helpers turn tool lists into name sets and tool names back into command words so that
 * findOperation can look them up. Every test runs against the real operation table, so each
 * expectation holds only while that table keeps these operations.
 */
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "json_support.h"
#include "mcp/argument_types.h"
#include "mcp/tool_texts.h"
#include "platform/json_writer.h"

namespace {

// Only the names are kept, so order is lost and a repeated name counts once; the tests check
// membership alone.
std::set<std::string> names(const std::vector<Tool>& tools) {
  std::set<std::string> out;
  for (const Tool& tool : tools) out.insert(tool.name);
  return out;
}

// The command words of a tool name.
std::string command(std::string name) {
  // Tool names are command words joined by underscores, so "key_revoke-self" becomes "key
  // revoke-self", keeping its hyphen, which is the form findOperation is given.
  for (char& c : name) {
    if (c == '_') c = ' ';
  }
  return name;
}

// The result of findOperation is dereferenced unchecked, so `words` must name an existing
// operation.
bool reaches(const Scope& scope, const char* words) { return reachableIn(scope, *findOperation(words)); }

// Every other Scope field keeps its default, so only the toolset selection differs from a plain
// scope.
Scope withToolsets(std::set<std::string> toolsets) {
  Scope scope;
  scope.toolsets = std::move(toolsets);
  return scope;
}

TEST(Toolsets, AreTheFirstCommandWordWithCapabilitiesInAuth) {
  EXPECT_EQ(toolsetOf(*findOperation("record list")), "record");
  EXPECT_EQ(toolsetOf(*findOperation("key revoke-self")), "key");
  // "capabilities" is a single command word, yet it belongs to the auth toolset.
  EXPECT_EQ(toolsetOf(*findOperation("capabilities")), "auth");
  // Groups whose operations are all disabled offer no toolset to select.
  const std::vector<std::string>& all = toolsetNames();
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
            (std::set<std::string>{"key", "auth", "team", "app", "table", "view", "field", "record", "data", "member",
                                   "formula", "automation", "design"}));
  // Every default toolset must be one of the selectable names.
  for (const std::string& name : defaultToolsets()) EXPECT_NE(std::find(all.begin(), all.end(), name), all.end());
}

TEST(Scope, ListsTheSelectionAndReachesTheRestUnlessClosed) {
  Scope plain;
  Scope named;
  named.names = std::set<std::string>{"record_list"};
  Scope mixed = withToolsets({"data"});
  mixed.names = std::set<std::string>{"record_list"};
  Scope readOnly;
  readOnly.readOnly = true;
  Scope noPair;
  noPair.discovery = false;
  struct Case {
    const char* what;
    Scope scope;
    std::vector<const char*> listed, unlisted, unreached;
  };
  // Each case gives tools that must be listed, tools that must be unlisted yet present in the
  // unlisted set, and operations that must be in neither and unreachable in that scope.
  for (const Case& c : std::vector<Case>{
           {"plain", plain, {"record_list", "field_create", "app_get"}, {"auth_whoami", "key_revoke-self"}, {}},
           {"--tools alone", named, {"record_list"}, {}, {"auth_whoami", "record_get", "table_delete"}},
           {"--toolsets and --tools", mixed, {"record_list", "data_profile"}, {"record_create", "auth_whoami"}, {}},
           {"--read-only", readOnly, {"record_list"}, {"auth_whoami"}, {"record_create", "key_revoke-self"}},
           {"--no-discovery", noPair, {"record_create"}, {}, {"auth_whoami", "key_current"}},
           {"all", withToolsets(std::set<std::string>(toolsetNames().begin(), toolsetNames().end())),
            {"key_revoke-self", "design_publish"}, {}, {}},
       }) {
    SCOPED_TRACE(c.what);
    Result<std::vector<Tool>> listed = scopedTools(c.scope);
    ASSERT_TRUE(listed.ok());
    std::set<std::string> shown = names(listed.value());
    std::set<std::string> rest = names(unlistedTools(c.scope));
    for (const char* name : c.listed) EXPECT_EQ(shown.count(name), 1u) << name;
    for (const char* name : c.unlisted) {
      EXPECT_EQ(shown.count(name), 0u) << name;
      EXPECT_EQ(rest.count(name), 1u) << name;
    }
    for (const char* name : c.unreached) {
      EXPECT_EQ(shown.count(name) + rest.count(name), 0u) << name;
      // Unreached names are not tools of the scope, so the operation is looked up by its command
      // words instead.
      const Operation* operation = findOperation(command(name));
      ASSERT_NE(operation, nullptr) << name;
      EXPECT_FALSE(reachableIn(c.scope, *operation)) << name;
    }
    // Nothing is both listed and offered through the pair.
    for (const std::string& name : rest) EXPECT_EQ(shown.count(name), 0u) << name;
    // A case naming no unlisted tools must leave the unlisted set empty, as in "--tools alone",
    // "--no-discovery" and "all".
    if (c.unlisted.empty()) {
      EXPECT_TRUE(rest.empty());
    }
  }
  // A disabled operation in reach is called to be refused with its reason.
  EXPECT_TRUE(reaches(noPair, "table delete"));
  EXPECT_FALSE(reaches(named, "table delete"));
  // Naming a disabled operation in the tool selection fails the whole selection, and the failure
  // message names that tool.
  Scope unknown;
  unknown.names = std::set<std::string>{"record_list", "table_delete"};
  ASSERT_FALSE(scopedTools(unknown).ok());
  EXPECT_EQ(scopedTools(unknown).failure().message, "未知工具 table_delete");
}

TEST(ToolTexts, EveryEnabledOperationHasOneThatNamesWhereItsIdComesFrom) {
  for (const Operation& operation : operations()) {
    if (!operation.enabled) continue;
    SCOPED_TRACE(operation.operationId);
    const ToolText* text = toolText(operation.operationId);
    ASSERT_NE(text, nullptr);
    // An operation whose path holds {id} must have an id text, and one without {id} must not;
    // descriptions stay within 400 bytes and never contain "--".
    EXPECT_EQ(operation.path.find("{id}") != std::string::npos, !text->id.empty());
    EXPECT_LE(toolDescription(operation).size(), 400u) << toolDescription(operation);
    EXPECT_EQ(toolDescription(operation).find("--"), std::string::npos) << toolDescription(operation);
  }
}

TEST(ArgumentTypes, RefusesWhatTheSchemaTypesRefuseAndIdsThatAreNoStrings) {
  struct Case {
    const char* command;
    const char* arguments;
    const char* member;  // "" when the types hold
    bool id;
  };
  // Each case gives the command, its arguments, the member the error must name, and whether that
  // member is an id, which changes both the message and the hint.
  for (const Case& c : std::vector<Case>{
           {"record list", R"({"tableId":"17","limit":20,"cursor":null,"select":["5"]})", "", false},
           {"record list", R"({"tableId":17})", "tableId", true},
           {"record list", R"({"tableId":1793000000000000003})", "tableId", true},
           {"record get", R"({"tableId":"17","id":5})", "id", true},
           {"record list", R"({"tableId":"17","select":["5",6]})", "select[1]", true},
           {"record list", R"({"tableId":"17","filter":{"op":"and","conditions":[{"op":"eq","fieldId":5}]}})",
            "filter.conditions[0].fieldId", true},
           {"record list", R"({"tableId":"17","filter":"x"})", "filter", false},
           {"record list", R"({"tableId":"17","cursor":5})", "cursor", false},
           {"record list", R"({"tableId":"17","all":"yes"})", "all", false},
           {"auth permissions", R"({"resourceType":"TABLE","resourceId":17})", "resourceId", true},
           // Named as an id without the id pattern.
           {"automation list", R"({"appId":10})", "appId", true},
           {"data aggregate", R"({"tableId":"1","metrics":[{"op":"sum","fieldId":3,"alias":"s"}],"groupBy":[]})",
            "metrics[0].fieldId", true},
           // Values may be numbers where the schema says so; decimals keep their text.
           {"record create", R"({"tableId":"1","values":{"5":12.50,"6":["a"],"7":null}})", "", false},
           {"record create", R"({"tableId":"1","values":{"5":{"x":1}}})", "values.5", false},
           {"field update", R"({"tableId":"1","id":"2","expectedVersion":3,"config":{"tableId":4}})",
            "config.tableId", true},
           // An integer is a number without a fractional part, however it is written.
           {"record list", R"({"tableId":"1","limit":2.0})", "", false},
           {"record list", R"({"tableId":"1","limit":1.5e1})", "", false},
           {"record list", R"({"tableId":"1","limit":1e2})", "", false},
           {"record list", R"({"tableId":"1","limit":2.5})", "limit", false},
           {"record list", R"({"tableId":"1","limit":15e-1})", "limit", false},
           {"record list", R"({"tableId":"1","limit":"5"})", "limit", false},
           // Members the schema does not know are left to the pipeline's own refusal.
           {"record list", R"({"tableId":"1","unknown":5})", "", false},
       }) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    std::optional<ArgumentError> error =
        checkArgumentTypes(inputSchema(*findOperation(c.command)), decoded(c.arguments));
    // When no member is expected, any error fails the case and its message is shown.
    if (std::string(c.member).empty()) {
      EXPECT_FALSE(error) << error->message;
      continue;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->details.find("member")->text(), c.member);
    // The message starts with the member's path followed by " must be ", and it mentions rounding
    // exactly when the member is an id.
    EXPECT_EQ(error->message.find(std::string(c.member) + " must be "), 0u) << error->message;
    EXPECT_EQ(error->message.find("rounded") != std::string::npos, c.id) << error->message;
    // The hint names the member and says what to pass: an id as a string.
    EXPECT_EQ(error->hint.find("Pass " + std::string(c.member) + " as "), 0u) << error->hint;
    EXPECT_EQ(error->hint.find("as a string holding the id") != std::string::npos, c.id) << error->hint;
  }
  // Through call_operation the member is named as the caller wrote it.
  std::optional<ArgumentError> inner =
      checkArgumentTypes(inputSchema(*findOperation("table get")), decoded(R"({"id":5})"), "arguments");
  // The third argument prefixes member paths, so "id" inside call_operation's arguments is
  // reported as "arguments.id".
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->details.find("member")->text(), "arguments.id");
}

}  // namespace
