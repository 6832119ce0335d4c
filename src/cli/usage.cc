#include "cli/usage.h"

#include <algorithm>

#include "system/settings.h"

const std::string& usageText() {
  static const std::string text = [] {
    auto pad = [](std::string s, std::size_t width) {
      s.resize(std::max(s.size(), width), ' ');
      return s;
    };
    std::string t;
    for (const std::string& line : {
             std::string("Velmora CLI — app design, automation and data analysis for users and AI agents"),
             std::string(),
             std::string("Usage: velmora <group> <command> [flags]"),
             std::string(),
             std::string("auth login --key-stdin [--tenant <code>] [--base-url <url>]"),
             std::string("auth login --token-stdin [--tenant <code>] [--base-url <url>] [--team <id>]"),
             std::string("auth status | validate | whoami | permissions | logout"),
             std::string("config list | use --name <profile> | delete --name <profile>"),
             std::string("team / member / app / table / view / field / record / data"),
             pad("app create", 36) + "Create an empty application in the current team",
             pad("field types", 36) + "Field schema, value and analysis capabilities",
             std::string("formula catalog | generate | status | cancel | validate | test"),
             std::string("automation catalog | list | get | validate | save | status"),
             std::string("design catalog | list | get | create | validate | save | publish | runtime"),
             std::string("key current | list | usage | revoke-self"),
             pad("capabilities", 36) + "Server capabilities and limits",
             pad("api <operationId> --data @file.json", 37) + "Registered operations only",
             std::string("skill list | show | install | update | remove | doctor"),
             std::string("help [command|permissions|output|errors]"),
             pad("schema <command> --json", 37) + "Offline command contract",
             std::string("version | doctor"),
             std::string(),
             std::string("Examples:"),
             std::string("  velmora field types"),
             std::string("  velmora table create --app <appId> --name Orders --idempotency-key <uuid>"),
             std::string("  velmora field create --table <tableId> --name Amount --type number --idempotency-key <uuid>"),
             std::string("  velmora formula generate --table <tableId> --data @prompt.json --idempotency-key <uuid>"),
             std::string("  velmora record list --table <tableId> --data @query.json"),
             std::string("  velmora data aggregate --table <tableId> --data @aggregate.json"),
             std::string(),
             std::string("Global: --profile --base-url --tenant --team --output json|table|ndjson|csv --timeout 30s"),
             std::string("Default service: ") + kDefaultBaseUrl +
                 " (override with --base-url or VELMORA_API_URL for a new connection).",
             std::string("Default tenant: velmora (override with --tenant or VELMORA_TENANT for a new connection)."),
             std::string("Authentication: use either VELMORA_API_KEY or VELMORA_ACCESS_TOKEN; persistent credentials use a system store."),
             std::string("No password login or automatic token refresh. Key management requires a personal key."),
             std::string("Add --help to any command. field list returns authorized business fields; schema shows offline command contracts."),
         }) {
      t += line;
      t += '\n';
    }
    return t;
  }();
  return text;
}
