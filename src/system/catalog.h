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
  std::string id;
  std::string op;
  std::string command;
  std::string method;
  std::string path;
  std::string scope;
  std::string description;
  bool enabled = false;
  std::string reason;
  bool write = false;
  bool idempotent = false;
  json::Value example = json::Value::object();
  json::Value inputSchema = json::Value::object();
  OperationRules rules;  // from the rule table, by `op`
};

// The embedded catalog is part of the build; one that does not decode into
// operations is a broken build. Each front end checks this once before it
// serves anything and reports it as a local failure.
MaybeFailure catalogFailure();

// The embedded catalog document, decoded once per process (null when broken).
const json::Value& catalogDocument();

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
json::Value operationRecord(const Operation& operation);
