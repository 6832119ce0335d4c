#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "system/catalog.h"

// Toolsets: the tools of one command group (the first command word), offered
// together. `capabilities` joins `auth`: both tell an agent whom it acts as and
// what it may do.

inline constexpr std::string_view kDefaultKeyword = "default";
inline constexpr std::string_view kAllKeyword = "all";

// The toolset of an operation.
std::string toolsetOf(const Operation& operation);

// Every toolset with at least one enabled operation, in catalog order.
const std::vector<std::string>& toolsetNames();

// The toolsets offered when the command line names neither toolsets nor tools.
const std::vector<std::string>& defaultToolsets();

// Why the default holds what it holds, as a phrase that follows the list of
// the default toolsets in the man page.
std::string_view defaultRationale();

// Which operations a server offers, from its command line.
struct Scope {
  bool readOnly = false;
  std::optional<std::set<std::string>> toolsets;  // --toolsets, keywords expanded
  std::optional<std::set<std::string>> names;     // --tools
  bool discovery = true;                          // off with --no-discovery
};

// The toolsets whose tools are listed: the named ones, else none when tools
// are named, else the default; the set lives as long as `scope`.
const std::set<std::string>& selectedToolsets(const Scope& scope);

// True when nothing beyond the listed tools may run: --tools without
// --toolsets names every tool the server runs, and without the discovery pair
// there is no way to reach the rest.
bool closedScope(const Scope& scope);
