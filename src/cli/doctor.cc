#include "cli/app.h"
#include "cli/handlers.h"
#include "system/catalog.h"
#include "system/settings.h"

int doctor(const CommandContext& call) {
  platform::json::Value report = platform::json::Value::object();
  report.set("version", platform::json::Value::string(kVersion));
  report.set("registryOperations", platform::json::Value::integer(static_cast<long long>(operations().size())));
  report.set("credentialStore", platform::json::Value::string("Secret Service (secret-tool)"));
  report.set("config", platform::json::Value::string("user-only"));
  report.set("note", platform::json::Value::string("本地诊断不发送PAT；使用auth whoami验证远端"));
  return call.app.result(report, std::nullopt, call.options.output);
}
