/*
 * Works out an operation's special rules from its id by applying every matching entry of a fixed
 * table, in table order, to a default OperationRules. A later entry may overwrite a field that an
 * earlier one set.
 */
#include "system/operation_rules.h"

#include <iterator>

namespace {

enum class Match : unsigned char { Exact, Prefix, Suffix };

struct Rule {
  Match match;
  std::string_view pattern;
  // Capture-less lambdas convert to this pointer, which lets the table be constexpr.
  void (*apply)(OperationRules&);
};

// Every rule that matches an id applies, in this order.
constexpr Rule kRules[] = {
    {Match::Exact, "keys.revokeSelf", [](OperationRules& r) { r.confirm = r.noDryRun = true; }},
    {Match::Exact, "formulas.cancel", [](OperationRules& r) { r.confirm = r.noDryRun = true; }},
    {Match::Exact, "records.query", [](OperationRules& r) { r.allPages = true, r.defaultLimit = 100; }},
    {Match::Exact, "keys.usage", [](OperationRules& r) { r.pageDefaults = true; }},
    {Match::Suffix, ".page", [](OperationRules& r) { r.pageDefaults = true; }},
    {Match::Prefix, "keys.", [](OperationRules& r) { r.keyManagement = true; }},
    {Match::Exact, "keys.current", [](OperationRules& r) { r.loginCheck = LoginCheck::Key; }},
    {Match::Exact, "auth.whoami",
     [](OperationRules& r) { r.loginCheck = LoginCheck::Session, r.alias = "auth validate"; }},
};

bool matches(const Rule& rule, std::string_view operationId) {
  switch (rule.match) {
    case Match::Exact: return operationId == rule.pattern;
    case Match::Prefix: return operationId.starts_with(rule.pattern);
    case Match::Suffix: return operationId.ends_with(rule.pattern);
  }
  return false;
}

}  // namespace

// e.g. "keys.usage" matches its exact entry and the "keys." prefix, so it gets pageDefaults and
// keyManagement; an id that no entry matches keeps every default.
OperationRules operationRules(std::string_view operationId) {
  OperationRules rules;
  for (const Rule& rule : kRules) {
    if (matches(rule, operationId)) rule.apply(rules);
  }
  return rules;
}
