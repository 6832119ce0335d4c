#include "mcp/result_budget.h"

#include <algorithm>
#include <utility>

#include "mcp/content_result.h"
#include "mcp/result_cut.h"
#include "mcp/result_file.h"
#include "platform/json_writer.h"

namespace {

// Room left for the continuation and the count growing a few digits between
// the estimate and the result.
constexpr std::size_t kNoteSlack = 64;

// A copy of `object` without its member `name`.
platform::json::Value without(const platform::json::Value& object, std::string_view name) {
  platform::json::Value copy = object.keepsOrder() ? platform::json::Value::record() : platform::json::Value::object();
  for (const platform::json::Member& member : object.members()) {
    if (member.first != name) copy.set(member.first, member.second);
  }
  return copy;
}

std::string count(std::size_t n) { return std::to_string(n); }

platform::json::Value cutNote(std::size_t maxBytes) {
  platform::json::Value note = platform::json::Value::object();
  note.set("reason", platform::json::Value::string("maxResultBytes"));
  note.set("maxResultBytes", platform::json::Value::integer(static_cast<long long>(maxBytes)));
  return note;
}

std::string fileSentence(const platform::json::Value& note) {
  if (const platform::json::Value* error = note.find("fileError")) {
    return " The whole result could not be kept in a file: " + std::string(error->text()) + ".";
  }
  const platform::json::Value* file = note.find("file");
  if (file == nullptr) return "";
  const platform::json::Value& holds = *note.find("fileHolds");
  if (holds.isString()) return " The whole result is in the file " + std::string(file->text()) + ".";
  const platform::json::Value& first = *holds.find("firstRowId");
  return " The file " + std::string(file->text()) + " holds only part of the result: the " +
         std::string(holds.find("rows")->text()) + " rows from the first row shown here" +
         (first.isString() ? " (id " + std::string(first.text()) + ")" : "") + " on.";
}

std::string objectHint(std::size_t maxBytes, const platform::json::Value& note) {
  return "This result is larger than this server's result budget of " + count(maxBytes) +
         " bytes, so its largest parts were cut (see leftOut). To get it whole, narrow the arguments (for example "
         "select), or start the server with a larger --max-result-bytes or with --result-dir." +
         fileSentence(note);
}

std::string rowsHint(const std::string& tool, std::size_t shown, std::size_t maxBytes, const std::string& cursor,
                     const platform::json::Value& note) {
  return "Only the first " + count(shown) + " rows fit this server's result budget of " + count(maxBytes) +
         " bytes; call " + tool + " again with the same arguments and cursor \"" + cursor + "\" for the rest." +
         fileSentence(note);
}

// Where the first row not shown starts, `shown` rows into what this call
// showed: in one of the pages read, or else at the service's next page. None
// when the rows shown reach the end of the listing, so that a walk ends there.
std::optional<Continuation> continuationAt(const ListingCall& listing, const std::vector<ListingCall::Page>& pages,
                                           std::size_t shown, const platform::json::Value& serviceNext) {
  std::size_t row = listing.skip + shown;
  std::size_t start = 0;
  for (const ListingCall::Page& page : pages) {
    if (row < start + page.rows) {
      Continuation at;
      if (page.fetchedBy.isString()) at.serviceCursor = std::string(page.fetchedBy.text());
      at.shown = row - start;
      return at;
    }
    start += page.rows;
  }
  if (!serviceNext.isString()) return std::nullopt;
  return Continuation{std::string(serviceNext.text()), 0};
}

// The envelope showing the first rows that fit, with the continuation in its
// note and, for a cursor listing, as its nextCursor; a single row larger than
// the budget is shown cut, so that every continuation makes progress. Rows
// shown to the end of the listing leave the service's nextCursor as it is.
platform::json::Value cutRows(platform::json::Value envelope, const ShownRows& listed, const ListingCall& listing,
                              const std::vector<ListingCall::Page>& pages, std::size_t maxBytes,
                              const platform::json::Value& note) {
  const platform::json::Value& serviceNext = listed.serviceNext;
  std::span<const platform::json::Value> all = listed.rows.items();
  auto showing = [&](std::size_t shown) {
    platform::json::Value part = envelope;
    platform::json::Value* partData = part.find("data");
    platform::json::Value kept = platform::json::Value::array();
    for (std::size_t i = 0; i < shown; ++i) kept.push(all[i]);
    partData->set("rows", std::move(kept));
    platform::json::Value shownNote = note;
    shownNote.set("rowsShown", platform::json::Value::integer(static_cast<long long>(shown)));
    if (std::optional<Continuation> rest = continuationAt(listing, pages, shown, serviceNext)) {
      std::string cursor = encodeContinuation(*rest, listing.binding);
      if (partData->has("nextCursor")) partData->set("nextCursor", platform::json::Value::string(cursor));
      shownNote.set("cursor", platform::json::Value::string(cursor));
      shownNote.set("hint", platform::json::Value::string(rowsHint(listing.tool, shown, maxBytes, cursor, note)));
    } else {
      shownNote.set("hint", platform::json::Value::string(objectHint(maxBytes, note)));
    }
    setCutNote(part, std::move(shownNote));
    return part;
  };
  std::size_t used = structuredSize(showing(0)) + kNoteSlack;
  std::size_t shown = 0;
  for (; shown < all.size(); ++shown) {
    used += compactSize(all[shown]) + (shown > 0 ? 1 : 0);
    if (used > maxBytes) break;
  }
  while (shown > 0) {
    platform::json::Value part = showing(shown);
    std::size_t size = structuredSize(part);
    if (size <= maxBytes) return part;
    // Over by a little: fewer rows in proportion, at least one fewer.
    std::size_t fewer = (size - maxBytes) * shown / size + 1;
    shown = shown > fewer ? shown - fewer : 0;
  }
  platform::json::Value one = showing(std::min<std::size_t>(1, all.size()));
  platform::json::Value oneNote = *one.find("meta")->find("cut");
  return cutObject(std::move(one), maxBytes, oneNote);
}

// The rows a continuation's file holds: those it read from the first one it
// shows, held as they came or taken from the data.
std::size_t rowsHeld(const ShownRows& listed) {
  return listed.held ? listed.held->size() : listed.rows.items().size();
}

// The part a file holds, named by its first row's id (null for a row without
// one) and its number of rows.
platform::json::Value partHolds(const ShownCall& shown, std::size_t rows) {
  std::span<const platform::json::Value> shownRows = shown.listing->rows.items();
  const platform::json::Value* id = !shownRows.empty() && shownRows[0].isObject() ? shownRows[0].find("id") : nullptr;
  platform::json::Value holds = platform::json::Value::object();
  holds.set("firstRowId", id != nullptr && id->isString() ? *id : platform::json::Value());
  holds.set("rows", platform::json::Value::integer(static_cast<long long>(rows)));
  return holds;
}

// Writes the whole result to a new file in `dir` and names it in `note`; a
// failure to do so leaves the cut result as it is, and `note` and `log` say
// why. A continuation is no whole result of its own: its file holds the rows
// it read from the first one it shows, with their count saying so, as the
// command line would print exactly those rows.
std::optional<KeptFile> keepWhole(const ShownCall& shown, std::optional<std::size_t> partRows,
                                  const platform::OpenDirectory& dir, platform::json::Value& note,
                                  platform::OutStream& log) {
  Result<KeptFile> file =
      writeResultFile(dir, [&](const platform::json::Emit& emit) { return writeWhole(shown, partRows, emit); });
  if (!file.ok()) {
    log.write("velmora-mcp: a result over the budget was not kept in " + dir.path() + ": " + file.failure().message +
              "\n");
    note.set("fileError", platform::json::Value::string(file.failure().message));
    return std::nullopt;
  }
  note.set("file", platform::json::Value::string(file.value().path));
  note.set("fileHolds", partRows ? partHolds(shown, *partRows) : platform::json::Value::string("whole"));
  return file.value();
}

// True when the call, a listing with its rows in their place, fits.
bool fitsWhole(const ShownCall& shown, std::size_t maxBytes) {
  if (shown.failure) {
    FailureSize size = failureSize(*shown.failure);
    return size.text <= maxBytes && size.structured <= maxBytes;
  }
  std::size_t size = structuredSize(shown.envelope);
  // Without its rows the envelope holds an empty array in their place.
  if (shown.listing) size += structuredSize(shown.listing->rows) - 2;
  return size <= maxBytes;
}

}  // namespace

MaybeFailure startListing(const Operation& operation, const std::string& tool, const platform::json::Value& arguments,
                          const ResultBudget& budget, ToolCall& call, ListingCall& listing) {
  listing.tool = tool;
  listing.binding = callBinding(tool, arguments);
  listing.all = call.controls.all;
  const platform::json::Value* given = call.body.find(kCursorArgument);
  if (given != nullptr && given->isString() && (isContinuation(given->text()) || !takesServiceCursor(operation))) {
    Result<Continuation> continuation = decodeContinuation(given->text(), listing.binding);
    if (!continuation.ok()) return continuation.failure();
    listing.resumed = true;
    listing.skip = continuation.value().shown;
    // The continuation itself is never sent; the service cursor it holds is.
    call.body = without(call.body, kCursorArgument);
    if (continuation.value().serviceCursor) {
      call.body.set(kCursorArgument, platform::json::Value::string(*continuation.value().serviceCursor));
    }
  }
  if (const platform::json::Value* sent = call.body.find(kCursorArgument); sent != nullptr && sent->isString()) {
    listing.sentCursor = *sent;
  }
  if (!call.controls.all) {
    // One page is read keeping only the rows a result can show; a result also
    // kept whole in a file holds every row as it came besides.
    call.watch.keepRows = RowKeep{.skip = listing.skip, .keepBytes = budget.maxBytes, .holdRows = budget.dir.isOpen()};
    return std::nullopt;
  }
  // The first walk with --result-dir reads every page, as the command line
  // does, to keep the whole result; any other stops once the budget is full.
  bool whole = budget.dir.isOpen() && !listing.resumed;
  call.watch.endAtBound = !whole;
  call.watch.onPage = [&listing, whole, maxBytes = budget.maxBytes](const PageRead& page) {
    bool first = listing.pages.empty();
    listing.pages.push_back({first ? listing.sentCursor : page.fetchedBy, page.rows.items().size()});
    std::span<const platform::json::Value> rows = page.rows.items();
    for (std::size_t i = first ? std::min(listing.skip, rows.size()) : 0; i < rows.size(); ++i) {
      listing.bytesSeen += compactSize(rows[i]) + 1;
    }
    return whole || listing.bytesSeen <= maxBytes;
  };
  return std::nullopt;
}

platform::json::Value budgetedResult(CallOutcome outcome, const ListingCall* listing, const ResultBudget& budget,
                                     const Era& era, platform::OutStream& log) {
  ShownCall shown = showCall(std::move(outcome), listing != nullptr ? std::optional(listing->skip) : std::nullopt);
  const ShownRows* listed = shown.listing ? &*shown.listing : nullptr;
  std::vector<ListingCall::Page> pages = listing != nullptr ? listing->pages : std::vector<ListingCall::Page>{};
  // Without following pages the one page read is the one the call asked for.
  if (listed != nullptr && pages.empty()) pages.push_back({listing->sentCursor, listed->pageRows});
  // A walk over all pages that ends before the last one was stopped for the budget.
  bool walkCut = listed != nullptr && listing->all && listed->serviceNext.isString();
  std::size_t maxBytes = budget.maxBytes;
  if (fitsWhole(shown, maxBytes) && !walkCut && (listed == nullptr || !listed->letGo)) {
    return wholeResult(std::move(shown), era);
  }
  platform::json::Value note = cutNote(maxBytes);
  std::optional<std::size_t> partRows =
      listed != nullptr && listing->resumed ? std::optional(rowsHeld(*listed)) : std::nullopt;
  std::optional<KeptFile> kept =
      budget.dir.isOpen() ? keepWhole(shown, partRows, budget.dir, note, log) : std::nullopt;
  bool failed = shown.failure.has_value();
  platform::json::Value cut;
  if (listed != nullptr) {
    cut = cutRows(std::move(shown.envelope), *listed, *listing, pages, maxBytes, note);
  } else {
    note.set("hint", platform::json::Value::string(objectHint(maxBytes, note)));
    cut = cutObject(failed ? failureStructure(std::move(*shown.failure)) : std::move(shown.envelope), maxBytes, note);
  }
  std::string text = platform::json::write(cut, platform::json::Style::Compact);
  platform::json::Value result = envelopeResult(std::move(cut), std::move(text), failed, era);
  if (kept && era.resourceLinks) {
    platform::json::Value content = *result.find("content");
    content.push(resourceLink(*kept));
    result.set("content", std::move(content));
  }
  return result;
}

platform::json::Value budgetedContent(platform::json::Value structured, const ResultBudget& budget, const Era& era) {
  if (fitsBudget(structured, budget.maxBytes)) return contentResult(std::move(structured), era);
  platform::json::Value note = cutNote(budget.maxBytes);
  note.set("hint", platform::json::Value::string("This result is larger than this server's result budget of " +
                                       count(budget.maxBytes) +
                                       " bytes, so its largest parts were cut (see leftOut). Narrow the call (for "
                                       "example by toolset), or start the server with a larger --max-result-bytes."));
  return contentResult(cutObject(std::move(structured), budget.maxBytes, note), era);
}
