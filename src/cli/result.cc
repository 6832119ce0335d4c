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
    json::Emit emit = [this](std::string_view piece) { return stdout_.write(piece); };
    return finishIO(writeResultEnvelope(data, m, emit));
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
