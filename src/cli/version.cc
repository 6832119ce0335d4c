#include "cli/app.h"
#include "cli/handlers.h"
#include "system/settings.h"

int version(const CommandContext& call) {
  json::Value data = json::Value::object();
  data.set("version", json::Value::string(kVersion));
  return call.app.result(data, std::nullopt, call.options.output);
}
