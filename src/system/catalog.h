#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_value.h"
#include "system/failure.h"
#include "system/operation_rules.h"

// One entry of the compiled-in operation catalog.
struct Operation {
  std::string entryId;      // the entry's own id, such as "API-009": printed, never looked up
  std::string operationId;  // such as "keys.current": the id calls, rules and tool texts go by
  std::string command;
  std::string method;
  std::string path;
  std::string scope;
  std::string description;
  bool enabled = false;
  std::string reason;
  bool write = false;
  bool idempotent = false;
  platform::json::Value example = platform::json::Value::object();
  platform::json::Value inputSchema = platform::json::Value::object();
  OperationRules rules;  // from the rule table, by `operationId`
};

// The embedded catalog is part of the build; one that does not decode into
// operations is a broken build. Each front end checks this once before it
// serves anything and reports it as a local failure.
MaybeFailure catalogFailure();

// The embedded catalog document, decoded once per process (null when broken).
const platform::json::Value& catalogDocument();

// Every catalog entry in catalog order (none when the catalog is broken).
const std::vector<Operation>& operations();

// The placeholder names of a path template in path order, or nothing when the
// path has none.
std::optional<std::vector<std::string>> pathParams(std::string_view path);

// The first entry whose command words or operation id equal `key`.
const Operation* findOperation(std::string_view key);

// The first entry whose rules `pick` accepts.
const Operation* findOperationBy(bool (*pick)(const OperationRules& rules));


// The entry as a JSON record in its field order.
platform::json::Value operationRecord(const Operation& operation);
