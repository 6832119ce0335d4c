/*
 * Turns a run's outcome, a result or a failure, into the one `Envelope` every front end writes,
 * and writes envelopes as JSON lines. `responseEnvelope` picks between `resultEnvelope` and
 * `failureEnvelope`. The failure path first rewrites a plain failure into a shown LOCAL_ERROR
 * (`shownFailure`), then builds the error body and redacts error and meta. The result path builds
 * meta (given meta, client version, completeness members copied from the data) and redacts data
 * and meta of the credential in place. The `writeResultEnvelope` overloads stream the data in
 * pieces and the meta whole.
 */
#include "system/envelope.h"

#include <utility>

#include "system/redact.h"
#include "system/settings.h"

namespace {

// Members of an object result that are repeated in its meta.
const char* const kCopiedMeta[] = {"completeness", "truncated",     "sampled",   "rowCount",
                                   "total",        "schemaVersion", "capturedAt"};

// The failure as users see it: a plain error becomes "LOCAL_ERROR". It is
// moved, not copied: a service's details may be megabytes.
Failure shownFailure(Failure failure) {
  // A plain failure's internal text and its exit and remedy are dropped for a fresh LOCAL_ERROR
  // with a fixed message; its details stay behind in `failure`.
  Failure shown = failure.plain ? fail(Code::LocalError, "本地操作失败，请检查配置和凭据库") : std::move(failure);
  // A local failure always says why, "other" when nothing more is known.
  if (shown.code == failureCode(Code::LocalError).text) {
    // For a plain failure the fresh `shown` has no details, so they are taken from the original;
    // otherwise `shown` keeps its own.
    std::optional<platform::json::Value>& details = failure.plain ? failure.details : shown.details;
    // With no details, a local failure gets those of `localFailure(Other, "", "")`: an object
    // whose only member is "cause":"other", since the empty path adds no "path".
    shown.details = details ? std::move(details) : localFailure(LocalCause::Other, "", "").details;
  }
  return shown;
}

// The error member of a shown failure: code, message and the details if any.
platform::json::Value errorBody(Failure shown) {
  platform::json::Value body = platform::json::Value::record();
  body.set("code", platform::json::Value::string(shown.code));
  body.set("message", platform::json::Value::string(shown.message));
  if (shown.details) body.set("details", std::move(*shown.details));
  return body;
}

platform::json::Value resultMeta(const platform::json::Value& data, const AnswerText* dataText,
                                 std::optional<platform::json::Value> meta) {
  // A given meta that is not an object is dropped and replaced by an empty object.
  platform::json::Value m = meta && meta->isObject() ? std::move(*meta) : platform::json::Value::object();
  // Set after the given meta, so a caller's "cliVersion" is overwritten.
  m.set("cliVersion", platform::json::Value::string(kVersion));
  // When the data is kept as text, `data` is null and the members are read from the text instead.
  if (dataText != nullptr) {
    for (const char* name : kCopiedMeta) {
      if (std::optional<platform::json::Value> v = dataText->member(name)) m.set(name, std::move(*v));
    }
  } else if (data.isObject()) {
    for (const char* name : kCopiedMeta) {
      // Copied, not moved: `data` is still shown whole; a copied member overrides one of the same
      // name in the given meta.
      if (const platform::json::Value* v = data.find(name)) m.set(name, *v);
    }
  }
  return m;
}

}  // namespace

Envelope resultEnvelope(platform::json::Value data, std::optional<platform::json::Value> meta,
                        const std::string& credential, bool dataRedacted,
                        std::shared_ptr<const AnswerText> dataText) {
  Envelope shown;
  // Meta is built before `dataText` is moved into the envelope, because `resultMeta` reads it.
  shown.meta = resultMeta(data, dataText.get(), std::move(meta));
  shown.dataText = std::move(dataText);
  // An empty credential skips redaction altogether; `dataText` is never searched here, the text
  // overload of `writeResultEnvelope` redacts it while writing when its secret is set.
  if (!credential.empty()) {
    // In place: a large listing that holds the credential is never held twice.
    if (!dataRedacted) redactSecret(data, credential);
    redactSecret(shown.meta, credential);
  }
  shown.data = std::move(data);
  return shown;
}

Envelope failureEnvelope(Failure failure, std::optional<platform::json::Value> meta, const std::string& credential,
                         platform::json::Style style) {
  Envelope shown = unredactedEnvelope(shownFailure(std::move(failure)), style);
  // An absent meta leaves the envelope's meta null, as `unredactedEnvelope` made it.
  if (meta) shown.meta = std::move(*meta);
  // Both are redacted in the style they will be written in, so that credential shapes are looked
  // for in the text as it will appear.
  redactWritten(shown.error, credential, style);
  redactWritten(shown.meta, credential, style);
  return shown;
}

Envelope responseEnvelope(Response response, platform::json::Style failureStyle) {
  // A failure wins: the response's data and data text are then never shown.
  if (response.failure) {
    return failureEnvelope(std::move(*response.failure), std::move(response.meta), response.credential,
                           failureStyle);
  }
  return resultEnvelope(std::move(response.data), std::move(response.meta), response.credential,
                        response.dataRedacted, std::move(response.dataText));
}

Envelope unredactedEnvelope(Failure failure, platform::json::Style style) {
  Envelope shown;
  shown.exit = failure.exit;
  shown.remedy = failure.remedy;
  // The details are moved: a service's may be megabytes.
  shown.error = errorBody(std::move(failure));
  shown.style = style;
  return shown;
}

bool writeErrorLine(const Envelope& failure, const platform::json::Emit& emit) {
  // Short-circuits at the first emit that returns false, and returns false; later pieces are then
  // not written.
  return emit("{\"ok\":false,\"error\":") && platform::json::write(failure.error, failure.style, emit) &&
         emit(",\"meta\":") && platform::json::write(failure.meta, failure.style, emit) && emit("}");
}

std::string errorLine(const Envelope& failure) {
  std::string line;
  // The sink always accepts, so the whole line is built and the writer's result can be ignored.
  writeErrorLine(failure, [&line](std::string_view piece) {
    line.append(piece);
    return true;
  });
  return line;
}

bool writeResultEnvelope(const platform::json::Value& data, const platform::json::Value& meta,
                         const platform::json::Emit& emit) {
  bool written = emit("{\"ok\":true,");
  // A null data leaves out the "data" member and its comma, giving {"ok":true,"meta":...}.
  if (written && !data.isNull()) {
    written = emit("\"data\":") && platform::json::write(data, platform::json::Style::Compact, emit) && emit(",");
  }
  // Meta is small, so it is made into one string and emitted in a single piece with the closing
  // brace and newline.
  return written && emit("\"meta\":" + platform::json::write(meta, platform::json::Style::Compact) + "}\n");
}

bool writeResultEnvelope(const AnswerText& dataText, const platform::json::Value& meta,
                         const platform::json::Emit& emit) {
  // Asks `dataText` for the redacted form of each piece of text as it is written, into `changed`.
  const platform::json::Rewrite redact = [&dataText](std::string_view text, std::string& changed) {
    return dataText.redacted(text, changed);
  };
  platform::json::TextValue data = dataText.data();
  bool written = emit("{\"ok\":true,");
  // No data value from the text, or a JSON null, leaves out the "data" member as in the other
  // overload.
  if (written && data && !data.isNull()) {
    written = emit("\"data\":") &&
              platform::json::write(data, platform::json::Style::Compact, emit,
                                    dataText.secret.empty() ? nullptr : &redact) &&
              emit(",");
  }
  return written && emit("\"meta\":" + platform::json::write(meta, platform::json::Style::Compact) + "}\n");
}
