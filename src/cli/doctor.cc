#include "cli/app.h"
#include "cli/handlers.h"
#include "system/catalog.h"
#include "system/settings.h"

int doctor(const CommandContext& call) {
  json::Value report = json::Value::object();
  report.set("version", json::Value::string(kVersion));
  report.set("registryOperations", json::Value::integer(static_cast<long long>(operations().size())));
  report.set("credentialStore", json::Value::string("Secret Service (secret-tool)"));
  report.set("config", json::Value::string("user-only"));
  report.set("note", json::Value::string("本地诊断不发送PAT；使用auth whoami验证远端"));
  return call.app.result(report, std::nullopt, call.options.output);
}
