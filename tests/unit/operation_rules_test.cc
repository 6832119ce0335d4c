#include "system/operation_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "system/catalog.h"

namespace {

std::size_t countWhere(const std::function<bool(const Operation&)>& pick) {
  std::size_t n = 0;
  for (const Operation& op : operations()) {
    if (pick(op)) ++n;
  }
  return n;
}

// The rule table names operations by id: each rule must still find the
// operations it was written for in the catalog that ships.
TEST(OperationRules, EveryRuleFindsItsOperationsInTheCatalog) {
  struct Case {
    const char* rule;
    std::function<bool(const Operation&)> pick;
    std::size_t want;  // 0: at least one
  };
  const Case cases[] = {
      {"confirmation beyond DELETE", [](const Operation& o) { return o.rules.confirm && o.method != "DELETE"; }, 2},
      {"no dry run for a write", [](const Operation& o) { return o.write && o.rules.noDryRun; }, 2},
      {"all pages", [](const Operation& o) { return o.rules.allPages && o.rules.defaultLimit == 100; }, 1},
      {"page defaults", [](const Operation& o) { return o.rules.pageDefaults; }, 0},
      {"key management", [](const Operation& o) { return o.rules.keyManagement; }, 0},
      {"key login check", [](const Operation& o) { return o.rules.loginCheck == LoginCheck::Key; }, 1},
      {"session login check", [](const Operation& o) { return o.rules.loginCheck == LoginCheck::Session; }, 1},
      {"auth validate alias", [](const Operation& o) { return o.rules.alias == "auth validate"; }, 1},
  };
  for (const Case& c : cases) {
    std::size_t n = countWhere(c.pick);
    if (c.want == 0) {
      EXPECT_GE(n, 1u) << c.rule;
    } else {
      EXPECT_EQ(n, c.want) << c.rule;
    }
  }
}

}  // namespace
