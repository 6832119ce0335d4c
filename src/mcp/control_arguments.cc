/*
 * Holds one table of control arguments, which are the arguments a tool takes beside its
 * operation's body members. Each row says which operations take it, gives its input schema, says
 * how its value enters RunControls or PathValues, and holds the hints given when it is refused.
 * controlArguments, controlArgument and controlHint all read this one table, so a row's name,
 * schema and hints stay together. Path arguments get a pattern built from kPathIdCharacters and
 * kMaxPathValueLength, and their descriptions come from the operation's tool text.
 */
#include "mcp/control_arguments.h"

#include <array>

#include "mcp/continuation.h"
#include "mcp/tool_texts.h"
#include "platform/json_writer.h"
#include "platform/text.h"

namespace {

platform::json::Value patternSchema(const std::string& pattern) {
  platform::json::Value schema = platform::json::Value::object();
  schema.set("type", platform::json::Value::string("string"));
  schema.set("pattern", platform::json::Value::string(pattern));
  return schema;
}

platform::json::Value booleanSchema(const std::string& description) {
  platform::json::Value schema = platform::json::Value::object();
  schema.set("type", platform::json::Value::string("boolean"));
  schema.set("description", platform::json::Value::string(description));
  return schema;
}

// Walks the path's parameters, treating an absent list from pathParams as empty. With table true
// it looks for tableId; with false it looks for any other parameter, which the id argument stands
// for.
bool hasPathParam(const Operation& operation, bool table) {
  for (const std::string& param : pathParams(operation.path).value_or(std::vector<std::string>{})) {
    if ((param == "tableId") == table) return true;
  }
  return false;
}

platform::json::Value pathIdSchema(const Operation& operation, const char* argument) {
  std::string pattern = "^[";
  // A limit of 128, for example, gives the pattern ^[A-Za-z0-9_-]{1,128}$.
  pattern.append(kPathIdCharacters).append("]{1,").append(std::to_string(kMaxPathValueLength)).append("}$");
  platform::json::Value schema = patternSchema(pattern);
  schema.set("description", platform::json::Value::string(capitalized(pathIdText(operation, argument))));
  return schema;
}

// A path value as the command line would have read it from a flag. Only a
// string is an id: a number may have been rounded before it arrived, so it is
// never turned into one (the type check refuses it first).
std::string idText(const platform::json::Value& value) {
  return value.isString() ? std::string(value.text()) : std::string();
}

bool takesDryRun(const Operation& operation) {
  const platform::json::Value* properties = operation.inputSchema.find("properties");
  // Both conditions must hold: the operation allows a dry run, and its catalog schema already
  // lists dryRun, which is why this row has no schema of its own.
  return allowsDryRun(operation) && properties != nullptr && properties->has(kDryRunArgument);
}

// There are seven rows. Their order is the manual's order for the rows that stand for a flag, and
// controlHint returns the first hint matching a remedy in this order.
const std::array<ControlArgument, 7> kControlArguments = {{
    {.name = kConfirmArgument,
     .flag = Flag::Yes,
     .takenBy = needsConfirmation,
     .schema =
         [](const Operation&) {
           // The const true makes a schema check refuse confirm: false; apply still records false
           // for any value that is not true.
           platform::json::Value confirm = booleanSchema("Must be true: confirms revoking or deleting");
           confirm.set("const", platform::json::Value::boolean(true));
           return confirm;
         },
     .required = false,
     .apply =
         [](const Operation&, const platform::json::Value& value, RunControls& controls, PathValues&) {
           controls.confirmed = value.isTrue();
           return true;
         },
     .whenGiven = {},
     .whenMissing = {Remedy::Confirm,
                     [] {
                       return std::string("Revokes or deletes: check the target, then repeat the call with confirm: "
                                          "true. Nothing was sent.");
                     }}},
    // What the key is for, the description and the server's instructions say.
    {.name = kKeyArgument,
     .flag = Flag::IdempotencyKey,
     .takenBy = [](const Operation& operation) { return operation.write; },
     .schema =
         [](const Operation&) {
           // The key must be kMinIdempotencyKeyLength to kMaxIdempotencyKeyLength characters, all
           // drawn from kKeyCharacters.
           std::string pattern = "^[";
           pattern.append(kKeyCharacters)
               .append("]{")
               .append(std::to_string(kMinIdempotencyKeyLength))
               .append(",")
               .append(std::to_string(kMaxIdempotencyKeyLength))
               .append("}$");
           return patternSchema(pattern);
         },
     .required = false,
     .apply =
         [](const Operation&, const platform::json::Value& value, RunControls& controls, PathValues&) {
           // A key that is no string is refused by the key check, as it stands.
           controls.idempotencyKey =
               value.isString() ? value.text() : platform::json::write(value, platform::json::Style::Compact);
           return true;
         },
     .whenGiven = {},
     .whenMissing = {}},
    {.name = kDryRunArgument,
     .flag = Flag::DryRun,
     .takenBy = takesDryRun,
     .schema = nullptr,
     .required = false,
     .apply =
         [](const Operation&, const platform::json::Value& value, RunControls& controls, PathValues&) {
           // isTrue accepts only a literal true; false or any other value leaves the control off.
           controls.dryRun = value.isTrue();
           return true;
         },
     .whenGiven = {Remedy::NoDryRun, [] { return std::string("This tool cannot preview: leave dryRun out."); }},
     .whenMissing = {}},
    {.name = kAllArgument,
     .flag = Flag::All,
     .takenBy = allowsAllPages,
     .schema =
         [](const Operation&) {
           std::string description = "Follow every page (at most ";
           // The row limit is written with thousands separators from kMaxAllRows, so the
           // description follows that constant.
           description.append(platform::withThousandsCommas(kMaxAllRows)).append(" rows)");
           return booleanSchema(description);
         },
     .required = false,
     .apply =
         [](const Operation&, const platform::json::Value& value, RunControls& controls, PathValues&) {
           controls.all = value.isTrue();
           return true;
         },
     .whenGiven = {Remedy::NoAllPages,
                   [] { return std::string("all: true follows pages of record_list only; leave it out here."); }},
     .whenMissing = {}},
    {.name = kTableArgument,
     .flag = std::nullopt,
     .takenBy = [](const Operation& operation) { return hasPathParam(operation, true); },
     .schema = [](const Operation& operation) { return pathIdSchema(operation, kTableArgument); },
     .required = true,
     .apply =
         [](const Operation& operation, const platform::json::Value& value, RunControls&, PathValues& path) {
           // Where the path has no table, a tableId is the body's own member.
           if (!hasPathParam(operation, true)) return false;
           path.table = idText(value);
           return true;
         },
     .whenGiven = {},
     .whenMissing = {Remedy::PassTable,
                     [] { return std::string("Pass tableId: a table id string from table_list."); }}},
    {.name = kIdArgument,
     .flag = std::nullopt,
     .takenBy = [](const Operation& operation) { return hasPathParam(operation, false); },
     .schema = [](const Operation& operation) { return pathIdSchema(operation, kIdArgument); },
     .required = true,
     .apply =
         [](const Operation&, const platform::json::Value& value, RunControls&, PathValues& path) {
           // Unlike tableId, id goes into the path without a check here; the row is only taken
           // where the path has a parameter other than tableId. A value that is not a string
           // leaves the path value empty.
           path.id = idText(value);
           return true;
         },
     .whenGiven = {Remedy::NoId, [] { return std::string("This tool takes no id argument."); }},
     .whenMissing = {Remedy::PassId,
                     [] {
                       std::string hint = "Pass id: the id string the tool description names (";
                       return hint.append(pathIdForm()).append(").");
                     }}},
    // The server's instructions say once what every listing's cursor is for;
    // the result budget reads it from the body.
    {.name = kCursorArgument,
     .flag = std::nullopt,
     .takenBy = [](const Operation& operation) { return cutsRows(operation) && !takesServiceCursor(operation); },
     .schema =
         [](const Operation&) {
           // The cursor schema is a plain string with no pattern, because continuations are opaque
           // and decodeContinuation checks them.
           platform::json::Value cursor = platform::json::Value::object();
           cursor.set("type", platform::json::Value::string("string"));
           return cursor;
         },
     .required = false,
     .apply = nullptr,
     .whenGiven = {},
     .whenMissing = {}},
}};

}  // namespace

std::string pathIdForm() {
  std::string form = "1-";
  // Gives, for example, 1-128 of A-Za-z0-9_-, which is the same length bound and character class
  // the pattern schema uses.
  return form.append(std::to_string(kMaxPathValueLength)).append(" of ").append(kPathIdCharacters);
}

std::string pathIdText(const Operation& operation, std::string_view argument) {
  // tableId always reads the same. id takes the operation's tool-text phrase, or plain id when
  // there is no tool text or its id phrase is empty.
  if (argument == kTableArgument) return "table id from table_list";
  const ToolText* text = toolText(operation.operationId);
  return text == nullptr || text->id.empty() ? "id" : std::string(text->id);
}

std::span<const ControlArgument> controlArguments() { return kControlArguments; }

// A linear search over the seven rows; it returns null for a name that no row has.
const ControlArgument* controlArgument(std::string_view name) {
  for (const ControlArgument& argument : kControlArguments) {
    if (name == argument.name) return &argument;
  }
  return nullptr;
}

std::string controlHint(Remedy remedy) {
  for (const ControlArgument& argument : kControlArguments) {
    // Checks whenGiven before whenMissing in each row and skips any hint without text; a remedy
    // that no row answers yields an empty string.
    for (const ControlHint& hint : {argument.whenGiven, argument.whenMissing}) {
      if (hint.remedy == remedy && hint.text != nullptr) return hint.text();
    }
  }
  return std::string();
}
