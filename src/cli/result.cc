#include "cli/app.h"
#include "system/envelope.h"
#include "cli/output.h"
#include "system/redact.h"
#include "platform/json_writer.h"

int App::result(const json::Value& data, std::optional<json::Value> meta, Format format) {
  return writeResult(data, std::move(meta), format, false);
}

int App::result(const Response& answer, Format format) {
  return writeResult(answer.data, answer.meta, format, answer.redactedFor == credential_);
}

int App::writeResult(const json::Value& raw, std::optional<json::Value> meta, Format format, bool redacted) {
  // Copied only when it holds the credential: a large listing that does not
  // is never held twice.
  std::optional<json::Value> copy;
  if (!redacted && !credential_.empty() && needsRedaction(raw, credential_)) redactSecret(copy.emplace(raw), credential_);
  const json::Value& data = copy ? *copy : raw;
  json::Value m = resultMeta(data, std::move(meta));
  if (!credential_.empty()) redactSecret(m, credential_);
  bool written = true;
  if (format == Format::Json) {
    // The data goes out in pieces as it is written: a listing of many
    // megabytes is never held twice.
    json::Emit emit = [this](std::string_view piece) { return stdout_.write(piece); };
    written = emit("{\"ok\":true,");
    if (written && !data.isNull()) {
      written = emit("\"data\":") && json::write(data, json::Style::Compact, emit) && emit(",");
    }
    if (written) written = emit("\"meta\":" + json::write(m, json::Style::Compact) + "}\n");
    return finishIO(written);
  }
  if (format == Format::Csv) {
    written = writeCSV(stdout_, outputRows(data));
  } else if (format == Format::Table) {
    written = writeTable(stdout_, outputRows(data));
  } else {
    written = writeNDJSON(stdout_, outputRows(data));
  }
  if (written) {
    // Rows alone cannot say where the next page starts; the meta line does.
    if (const json::Value* cursor = data.isObject() ? data.find("nextCursor") : nullptr; cursor && !cursor->isNull()) {
      m.set("nextCursor", *cursor);
    }
    json::Value line = json::Value::object();
    line.set("meta", std::move(m));
    written = stderr_.write(json::write(line, json::Style::CompactHtml) + "\n");
  }
  return finishIO(written);
}
