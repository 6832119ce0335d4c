/*
 * Names the tool argument behind a pipeline refusal of a catalog call. checkArgumentMembers
 * repeats the pipeline's own checks in the pipeline's order: policy, then fillPath, then
 * finishBody on a copy of the body. The first failure found goes to pathRefusal or bodyRefusal,
 * which keep the pipeline's message. They add the member, with any prefix joined by a dot, and a
 * hint: "Pass X" for a missing member, or "Leave X out" with the sorted names the tool does take
 * for one it does not.
 */
#include "mcp/argument_members.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mcp/control_arguments.h"
#include "mcp/tools.h"
#include "platform/text.h"
#include "system/input.h"
#include "system/pipeline.h"

namespace {

// The dot is added only when there is a prefix: prefix "query" and member "tableId" give
// "query.tableId".
std::string shownName(std::string_view prefix, std::string_view member) {
  return prefix.empty() ? std::string(member) : std::string(prefix) + "." + std::string(member);
}

// What the tool takes, so that the model sees the names it may use.
std::string takenArguments(const Operation& operation) {
  // The schema's "properties" member is read without a null check, so every operation's
  // inputSchema must carry one; sorting keeps the hint's order independent of the schema's.
  platform::json::Value schema = inputSchema(operation);
  std::vector<std::string> names;
  for (const platform::json::Member& member : schema.find("properties")->members()) {
    names.emplace_back(member.first);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) return toolName(operation) + " takes no arguments";
  return toolName(operation) + " takes " + platform::listOf(names, " and ") + " only";
}

ArgumentError unknown(const Operation& operation, const Failure& refused, std::string_view member,
                      std::string_view prefix) {
  std::string shown = shownName(prefix, member);
  return argumentError(shown, refused.message, "Leave " + shown + " out: " + takenArguments(operation) + ".");
}

ArgumentError missing(std::string_view member, const Failure& refused, std::string what, std::string_view prefix) {
  std::string shown = shownName(prefix, member);
  return argumentError(shown, refused.message, "Pass " + shown + ": " + what + ".");
}

std::optional<ArgumentError> pathRefusal(const Operation& operation, const Failure& refused, std::string_view prefix) {
  // NoId means an id was given that this path does not take, so it is named as an unknown
  // argument; PassTable and PassId name the missing table or id argument with its description and
  // form, and any other remedy is left unnamed.
  if (refused.remedy == Remedy::NoId) return unknown(operation, refused, kIdArgument, prefix);
  if (refused.remedy != Remedy::PassTable && refused.remedy != Remedy::PassId) return std::nullopt;
  const char* argument = refused.remedy == Remedy::PassTable ? kTableArgument : kIdArgument;
  std::string what = "the ";
  what.append(pathIdText(operation, argument)).append(" (").append(pathIdForm()).append(")");
  return missing(argument, refused, what, prefix);
}

// The member a refused body names: the required one it lacks, else the first
// one the operation does not take; none for a refusal of the body as a whole.
std::optional<ArgumentError> bodyRefusal(const Operation& operation, const Failure& refused,
                                         const platform::json::Value& body, std::string_view prefix) {
  // A string "member" in the refusal's details names a required member the body lacks, and that
  // takes precedence over looking for members the tool does not take.
  const platform::json::Value* member = refused.details ? refused.details->find("member") : nullptr;
  if (member != nullptr && member->isString()) {
    return missing(member->text(), refused, toolName(operation) + " needs it, as its inputSchema describes", prefix);
  }
  const platform::json::Value* properties = operation.inputSchema.find("properties");
  if (properties == nullptr) return std::nullopt;
  // The body here is the copy finishBody may have changed, so the first member in its order that
  // is absent from "properties" is the one named; with no "properties" at all, no member can be
  // called unknown.
  for (const platform::json::Member& given : body.members()) {
    if (!properties->has(given.first)) return unknown(operation, refused, given.first, prefix);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ArgumentError> checkArgumentMembers(const Operation& operation, const ToolCall& call,
                                                  std::string_view prefix) {
  // A refusal by policy comes before the path and body checks in the pipeline, so such a call gets
  // no member error here and the pipeline reports it.
  if (policy(operation, call.controls)) return std::nullopt;
  Result<std::string> path = fillPath(operation, call.path);
  if (!path.ok()) return pathRefusal(operation, path.failure(), prefix);
  // finishBody may change the body it is given, so it works on a copy and the call keeps its
  // arguments as they were passed.
  platform::json::Value body = call.body;
  MaybeFailure refused = finishBody(operation, call.controls.dryRun, body);
  if (!refused) return std::nullopt;
  return bodyRefusal(operation, *refused, body, prefix);
}
