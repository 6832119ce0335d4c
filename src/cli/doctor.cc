#include "cli/app.h"
#include "system/catalog.h"
#include "system/settings.h"

int App::doctor(Format format) {
  json::Value report = json::Value::object();
  report.set("version", json::Value::string(kVersion));
  report.set("registryOperations", json::Value::integer(static_cast<long long>(operations().size())));
  report.set("credentialStore", json::Value::string("Secret Service (secret-tool)"));
  report.set("config", json::Value::string("user-only"));
  report.set("note", json::Value::string("本地诊断不发送PAT；使用auth whoami验证远端"));
  return result(report, std::nullopt, format);
}
