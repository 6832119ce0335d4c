#include "mcp/toolsets.h"

namespace {

// The walk of most agent work on the platform: find the app, its tables, the
// fields that key every record value, then read and write records; building a
// table is the same walk. Everything else stays one discovery call away.
constexpr const char* kDefault[] = {"app", "table", "field", "record"};

}  // namespace

std::string toolsetOf(const Operation& operation) {
  std::string_view command = operation.command;
  std::string_view word = command.substr(0, command.find(' '));
  if (word == "capabilities") return "auth";
  return std::string(word);
}

const std::vector<std::string>& toolsetNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    std::set<std::string> seen;
    for (const Operation& operation : operations()) {
      if (!operation.enabled) continue;
      std::string name = toolsetOf(operation);
      if (seen.insert(name).second) found.push_back(std::move(name));
    }
    return found;
  }();
  return names;
}

const std::vector<std::string>& defaultToolsets() {
  static const std::vector<std::string> names(std::begin(kDefault), std::end(kDefault));
  return names;
}

std::string_view defaultRationale() {
  return "the walk of most work on the platform (find the app, its tables and the field ids that key every record "
         "value, then read and write records; building a table is the same walk), in definitions that stay within "
         "24 tools and 16 KB, which hosts that cap or defer long tool lists take whole";
}

const std::set<std::string>& selectedToolsets(const Scope& scope) {
  // Asked once per operation whenever tools are listed or looked up: made once.
  static const std::set<std::string> none;
  static const std::set<std::string> defaults(defaultToolsets().begin(), defaultToolsets().end());
  if (scope.toolsets) return *scope.toolsets;
  if (scope.names) return none;
  return defaults;
}

bool closedScope(const Scope& scope) { return (scope.names && !scope.toolsets) || !scope.discovery; }
