#include "cli/app.h"
#include "cli/output.h"
#include "platform/json_writer.h"
#include "system/pipeline.h"

int App::result(platform::json::Value data, std::optional<platform::json::Value> meta, Format format) {
  return writeResult(resultEnvelope(std::move(data), std::move(meta), credential_, false), format);
}

int App::result(Response&& answer, Format format) {
  if (answer.failure) return writeError(responseEnvelope(std::move(answer), platform::json::Style::CompactHtml));
  // An incomplete result is followed by the failure it ends with, under the same meta.
  std::optional<Envelope> partial;
  if (incomplete(answer.data)) {
    partial = failureEnvelope(partialResult(), answer.meta, answer.credential, platform::json::Style::CompactHtml);
  }
  int code = writeResult(responseEnvelope(std::move(answer), platform::json::Style::CompactHtml), format);
  return code == 0 && partial ? writeError(*partial) : code;
}

int App::writeResult(Envelope shown, Format format) {
  const platform::json::Value& data = shown.data;
  if (format == Format::Json) {
    platform::json::Emit emit = [this](std::string_view piece) { return stdout_.write(piece); };
    return finishIo(writeResultEnvelope(data, shown.meta, emit));
  }
  bool written = true;
  if (format == Format::Csv) {
    written = writeCsv(stdout_, outputRows(data));
  } else if (format == Format::Table) {
    written = writeTable(stdout_, outputRows(data));
  } else {
    written = writeNdjson(stdout_, outputRows(data));
  }
  if (written) {
    // Rows alone cannot say where the next page starts; the meta line does.
    if (const platform::json::Value* cursor = data.isObject() ? data.find("nextCursor") : nullptr;
        cursor && !cursor->isNull()) {
      shown.meta.set("nextCursor", *cursor);
    }
    platform::json::Value line = platform::json::Value::object();
    line.set("meta", std::move(shown.meta));
    written = stderr_.write(platform::json::write(line, platform::json::Style::CompactHtml) + "\n");
  }
  return finishIo(written);
}
