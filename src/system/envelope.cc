#include "system/envelope.h"

#include "platform/json_writer.h"
#include "system/redact.h"
#include "system/settings.h"

namespace {

// Members of an object result that are repeated in its meta.
const char* const kCopiedMeta[] = {"completeness", "truncated",     "sampled",   "rowCount",
                                   "total",        "schemaVersion", "capturedAt"};

}  // namespace

Failure shownFailure(const Failure& failure) {
  Failure shown = failure.plain ? fail(Code::LocalError, "本地操作失败，请检查配置和凭据库") : failure;
  // A local failure always says why, "other" when nothing more is known.
  if (shown.code == failureCode(Code::LocalError).text) {
    shown.details = failure.details ? failure.details : localFailure(LocalCause::Other, "", "").details;
  }
  return shown;
}

json::Value errorBody(const Failure& shown) {
  json::Value body = json::Value::record();
  body.set("code", json::Value::string(shown.code));
  body.set("message", json::Value::string(shown.message));
  if (shown.details) body.set("details", *shown.details);
  return body;
}

json::Value errorEnvelope(const Failure& shown, const std::optional<json::Value>& meta) {
  json::Value envelope = json::Value::record();
  envelope.set("ok", json::Value::boolean(false));
  envelope.set("error", errorBody(shown));
  envelope.set("meta", meta ? *meta : json::Value());
  return envelope;
}

std::string errorLine(const Failure& failure, const std::optional<json::Value>& meta, const std::string& credential) {
  return redactLine(json::write(errorEnvelope(shownFailure(failure), meta), json::Style::CompactHtml), credential);
}

json::Value resultMeta(const json::Value& data, std::optional<json::Value> meta) {
  json::Value m = meta && meta->isObject() ? std::move(*meta) : json::Value::object();
  m.set("cliVersion", json::Value::string(kVersion));
  if (data.isObject()) {
    for (const char* name : kCopiedMeta) {
      if (const json::Value* v = data.find(name)) m.set(name, *v);
    }
  }
  return m;
}

bool writeResultEnvelope(const json::Value& data, const json::Value& meta, const json::Emit& emit) {
  bool written = emit("{\"ok\":true,");
  if (written && !data.isNull()) {
    written = emit("\"data\":") && json::write(data, json::Style::Compact, emit) && emit(",");
  }
  return written && emit("\"meta\":" + json::write(meta, json::Style::Compact) + "}\n");
}
