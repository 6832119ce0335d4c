/*
 * Turns tool arguments into a ToolCall, runs it through the shared pipeline, and shapes the
 * outcome for a tool's answer. readArguments sends control arguments to the call's controls and
 * path, and every other member to the body. PipelineRunner::run prepares and performs the request.
 * showCall turns the outcome into either a failure or an {"ok","data","meta"} envelope. When a
 * listing skip is given, it lifts the rows of a listing out of the data. wholeResult puts those
 * rows back and builds the result, while writeWhole streams the command line's form of the same
 * answer, rows and row count replaced.
 */
#include "mcp/bridge.h"

#include <utility>

#include "mcp/content_result.h"
#include "mcp/control_arguments.h"
#include "platform/json_writer.h"
#include "system/envelope.h"

namespace {

// The rows of a listing's data, taken out; the first `skip` are dropped
// unless they were skipped as they arrived.
std::optional<ShownRows> takeRows(platform::json::Value& data, std::size_t skip, RowsRead* read) {
  // Only an object data with an array "rows" is a listing; anything else leaves the data whole.
  platform::json::Value* rows = data.isObject() ? data.find("rows") : nullptr;
  if (rows == nullptr || !rows->isArray()) return std::nullopt;
  ShownRows listed;
  // When rows were read as they arrived, the counts and the cut come from that reading and any
  // held rows move over; otherwise the page's size is the number of rows in the data.
  listed.pageRows = read ? read->seen : rows->items().size();
  listed.letGo = read && read->cut;
  if (read) listed.held = std::move(read->held);
  if (const platform::json::Value* next = data.find("nextCursor")) listed.serviceNext = *next;
  std::span<platform::json::Value> items = rows->items();
  // Rows read as they arrived were already skipped, so every row is kept; otherwise the first
  // `skip` are dropped, capped at the row count, so skipping 3 of 2 rows keeps none.
  for (std::size_t i = read ? 0 : std::min(skip, items.size()); i < items.size(); ++i) {
    listed.rows.push(std::move(items[i]));
  }
  *rows = platform::json::Value::array();
  return listed;
}

ShownCall showResult(CallOutcome outcome, std::optional<std::size_t> listingSkip) {
  // Not an error: the data stands, and the meta says it is not all of it.
  bool partial = incomplete(outcome.response.data);
  // Rows read as they arrived say so; the response itself becomes the envelope.
  RowsRead read;
  bool streamed = outcome.response.rowsRead.has_value();
  if (streamed) read = std::move(*outcome.response.rowsRead);
  Envelope result = responseEnvelope(std::move(outcome.response), platform::json::Style::Compact);
  // The envelope's meta is a copy that gains idempotencyKey and incomplete, while printedMeta
  // keeps the response's meta as the command line prints it.
  platform::json::Value meta = result.meta;
  if (!outcome.generatedKey.empty()) meta.set("idempotencyKey", platform::json::Value::string(outcome.generatedKey));
  if (partial) {
    // An incomplete answer stays ok:true, and its meta carries the same error object, with its
    // exit code, that a partial result's failure envelope would have.
    Envelope partialFailure = failureEnvelope(partialResult(), std::nullopt, "", platform::json::Style::Compact);
    partialFailure.error.set("exit", platform::json::Value::integer(partialFailure.exit));
    meta.set("incomplete", std::move(partialFailure.error));
  }
  ShownCall shown;
  shown.envelope = platform::json::Value::record();
  shown.envelope.set("ok", platform::json::Value::boolean(true));
  // A null data is left out of the envelope rather than written as null.
  if (!result.data.isNull()) shown.envelope.set("data", std::move(result.data));
  shown.envelope.set("meta", std::move(meta));
  shown.printedMeta = std::move(result.meta);
  if (listingSkip) {
    if (platform::json::Value* data = shown.envelope.find("data")) {
      shown.listing = takeRows(*data, *listingSkip, streamed ? &read : nullptr);
    }
  }
  return shown;
}

// A listing's rows written compact: those held as they came, when they were.
bool writeRows(const ShownRows& listed, const platform::json::Emit& emit) {
  if (!listed.held) return platform::json::write(listed.rows, platform::json::Style::Compact, emit);
  bool first = true;
  // Held rows are written one at a time; std::exchange yields true only for the first row, so
  // every later row is preceded by a comma, and any failed emit stops the rest.
  return emit("[") && listed.held->forEach([&](const platform::json::Value& row) {
    return (std::exchange(first, false) || emit(",")) &&
           platform::json::write(row, platform::json::Style::Compact, emit);
  }) && emit("]");
}

// `data` as the command line prints it, with the listing's rows in place of
// its own and the count of rows given in place of its own.
bool writeData(const platform::json::Value& data, const ShownRows* listed, std::optional<std::size_t> rowCount,
               const platform::json::Emit& emit) {
  // Only an object with something to replace is rewritten member by member; otherwise the data is
  // written as it is.
  if (!data.isObject() || (listed == nullptr && !rowCount)) {
    return platform::json::write(data, platform::json::Style::Compact, emit);
  }
  bool written = emit("{");
  bool first = true;
  for (const platform::json::Member& member : data.members()) {
    // Each key goes through the JSON writer as a string value, so it is quoted and escaped as the
    // writer does.
    written = written && (first || emit(",")) &&
              emit(platform::json::write(platform::json::Value::string(member.first.view()),
                                         platform::json::Style::Compact) +
                   ":");
    first = false;
    // Only members the data already has are replaced: data {"rows":[...],"rowCount":50} with a
    // rowCount of 3 writes "rowCount":3, and data with no rowCount member gains none.
    if (listed != nullptr && member.first.view() == "rows") {
      written = written && writeRows(*listed, emit);
    } else if (rowCount && member.first.view() == "rowCount") {
      written = written && emit(std::to_string(*rowCount));
    } else {
      written = written && platform::json::write(member.second, platform::json::Style::Compact, emit);
    }
  }
  return written && emit("}");
}

// Puts a listing's rows back in the data they came in.
void restoreRows(ShownCall& shown) {
  if (!shown.listing) return;
  // A listing exists only when takeRows found a "data" member, so the find here does not come back
  // null.
  shown.envelope.find("data")->set("rows", std::move(shown.listing->rows));
  shown.listing.reset();
}

}  // namespace

ShownCall showCall(CallOutcome outcome, std::optional<std::size_t> listingSkip) {
  // A failed response keeps the generated key, handed to failedCall together with the response.
  if (!outcome.response.failure) return showResult(std::move(outcome), listingSkip);
  ShownCall shown;
  shown.failure = failedCall(std::move(outcome.response), std::move(outcome.generatedKey));
  return shown;
}

platform::json::Value wholeResult(ShownCall shown, const Era& era) {
  if (shown.failure) return failureResult(std::move(*shown.failure), era);
  // The rows are put back before the text is made, otherwise it would show the emptied "rows"
  // array.
  restoreRows(shown);
  std::string text = platform::json::write(shown.envelope, platform::json::Style::Compact);
  return envelopeResult(std::move(shown.envelope), std::move(text), false, era);
}

bool writeWhole(const ShownCall& shown, std::optional<std::size_t> rowCount, const platform::json::Emit& emit) {
  // A failure is written as its error line followed by a newline.
  if (shown.failure) return writeErrorLine(shown.failure->envelope, emit) && emit("\n");
  const platform::json::Value* data = shown.envelope.find("data");
  const ShownRows* listed = shown.listing ? &*shown.listing : nullptr;
  if (data == nullptr || (listed == nullptr && !rowCount)) {
    return writeResultEnvelope(data != nullptr ? *data : platform::json::Value(), shown.printedMeta, emit);
  }
  platform::json::Value meta = shown.printedMeta;
  // The meta's rowCount is replaced only when the meta already has one.
  if (rowCount && meta.isObject() && meta.has("rowCount")) {
    meta.set("rowCount", platform::json::Value::integer(static_cast<long long>(*rowCount)));
  }
  // The command line's form of a result, as writeResultEnvelope writes it.
  return emit("{\"ok\":true,\"data\":") && writeData(*data, listed, rowCount, emit) &&
         emit(",\"meta\":" + platform::json::write(meta, platform::json::Style::Compact) + "}\n");
}

Result<ToolCall, ArgumentError> readArguments(const Operation& operation, const platform::json::Value& arguments) {
  // Anything other than null or an object is refused before any member is read.
  if (!arguments.isNull() && !arguments.isObject()) {
    return argumentError("", "arguments must be an object",
                         "Pass the arguments as one JSON object, with the members the tool's inputSchema names.");
  }
  ToolCall call;
  for (const platform::json::Member& member : arguments.members()) {
    // A member becomes a control only if a control of that name exists, has an apply step, and
    // apply accepts the value. Otherwise, including a control value apply turns down, it goes into
    // the body as given, where finishBody or checkArgumentMembers can then refuse it.
    const ControlArgument* control = controlArgument(member.first.view());
    if (control == nullptr || control->apply == nullptr ||
        !control->apply(operation, member.second, call.controls, call.path)) {
      call.body.set(member.first, member.second);
    }
  }
  return call;
}

PipelineRunner::PipelineRunner(Options serverOptions, Environment env, platform::OutStream& log, CredentialStore& store,
                               const platform::HttpExchange& exchange)
    : options_(std::move(serverOptions)), env_(std::move(env)), log_(log), store_(store), exchange_(exchange) {}

CallOutcome PipelineRunner::run(const Operation& operation, ToolCall call, const platform::Cancellation& cancel) {
  CallOutcome outcome;
  // prepareCall decides whether this step runs; when it does, it moves the body and the filled
  // path out of the call, so the call's body is spent afterwards.
  InputStep input = [&]() -> Result<RequestInput> {
    Result<std::string> path = fillPath(operation, call.path);
    if (!path.ok()) return path.failure();
    if (MaybeFailure failure = finishBody(operation, call.controls.dryRun, call.body)) return *failure;
    return RequestInput{std::move(call.body), std::move(path.value())};
  };
  Result<PreparedCall> prepared = prepareCall(operation, call.controls, input, {options_, env_, log_, cancel, store_, exchange_});
  // A refusal while preparing becomes the response's failure, and nothing is performed.
  if (!prepared.ok()) {
    outcome.response.failure = prepared.failure();
    return outcome;
  }
  // A key the pipeline generated is kept so that the answer can show it as idempotencyKey, or pass
  // it to failedCall.
  if (prepared.value().key.generated) outcome.generatedKey = prepared.value().key.key;
  outcome.response = perform(prepared.value(), nullptr, call.watch);
  return outcome;
}

platform::json::Value toolResult(CallOutcome outcome, const Era& era) {
  // The model's answer takes the outcome through showCall with no listing skip given, then
  // wholeResult.
  return wholeResult(showCall(std::move(outcome)), era);
}
