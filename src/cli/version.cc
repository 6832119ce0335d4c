#include "cli/app.h"
#include "cli/handlers.h"
#include "system/settings.h"

int version(const CommandContext& call) {
  platform::json::Value data = platform::json::Value::object();
  data.set("version", platform::json::Value::string(kVersion));
  return call.app.result(data, std::nullopt, call.options.output);
}
