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
  if (incomplete(answer)) {
    partial = failureEnvelope(partialResult(), answer.meta, answer.credential, platform::json::Style::CompactHtml);
  }
  int code = writeResult(responseEnvelope(std::move(answer), platform::json::Style::CompactHtml), format);
  return code == 0 && partial ? writeError(*partial) : code;
}

bool App::writeRows(const Envelope& shown, Format format) {
  if (shown.dataText) {
    if (format == Format::Csv) return writeCsv(stdout_, *shown.dataText);
    if (format == Format::Table) return writeTable(stdout_, *shown.dataText);
    return writeNdjson(stdout_, *shown.dataText);
  }
  if (format == Format::Csv) return writeCsv(stdout_, outputRows(shown.data));
  if (format == Format::Table) return writeTable(stdout_, outputRows(shown.data));
  return writeNdjson(stdout_, outputRows(shown.data));
}

int App::writeResult(Envelope shown, Format format) {
  if (format == Format::Json) {
    platform::json::Emit emit = [this](std::string_view piece) { return stdout_.write(piece); };
    return finishIo(shown.dataText ? writeResultEnvelope(*shown.dataText, shown.meta, emit)
                                   : writeResultEnvelope(shown.data, shown.meta, emit));
  }
  bool written = writeRows(shown, format);
  if (written) {
    // Rows alone cannot say where the next page starts; the meta line does.
    std::optional<platform::json::Value> cursor;
    if (shown.dataText) {
      cursor = shown.dataText->member("nextCursor");
    } else if (const platform::json::Value* found = shown.data.isObject() ? shown.data.find("nextCursor") : nullptr) {
      cursor = *found;
    }
    if (cursor && !cursor->isNull()) shown.meta.set("nextCursor", std::move(*cursor));
    platform::json::Value line = platform::json::Value::object();
    line.set("meta", std::move(shown.meta));
    written = stderr_.write(platform::json::write(line, platform::json::Style::CompactHtml) + "\n");
  }
  return finishIo(written);
}
