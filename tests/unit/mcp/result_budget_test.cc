/*
 * Checks how a tool result is held within a byte budget: the base64url codec, the continuation
 * cursor that carries a resume point, the cutting of oversized envelopes, and budgetedResult for
 * listings, failures and results kept whole in a file. A continuation is encoded with a binding
 * made from the tool name and its arguments, and decoding with that same binding gives back the
 * service cursor and the count of rows already shown on that page. The listing cases describe a
 * call that walked pages of ten rows, so the expected resume point is the page holding the first
 * row not shown, plus that row's offset within the page. Tests that keep files use a fresh
 * temporary directory that is removed when they end.
 */
#include "mcp/result_budget.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "mcp/continuation.h"
#include "mcp/result_cut.h"
#include "platform/base64url.h"
#include "platform/files.h"
#include "platform/json_writer.h"
#include "platform/stream.h"
#include "cut_support.h"
#include "json_support.h"

namespace {

// Used by every test here that does not vary the era.
const Era kCurrent{false, "2025-11-25"};
// Every continuation below is encoded and decoded with this binding unless a case means to stand
// for another call; reordering these arguments or adding a cursor leaves it unchanged, as the
// round-trip test checks.
const std::string kBinding = callBinding("record_list", decoded(R"({"tableId":"17","all":true})"));

// A row of about `bytes` bytes as compact JSON.
platform::json::Value row(int n, std::size_t bytes) {
  platform::json::Value values = platform::json::Value::object();
  values.set("f1", platform::json::Value::string(std::string(bytes, 'x')));
  platform::json::Value r = platform::json::Value::object();
  // The id is the row's index as text, so expectations compare a shown id with std::to_string of
  // the index it should hold.
  r.set("id", platform::json::Value::string(std::to_string(n)));
  r.set("values", std::move(values));
  return r;
}

platform::json::Value rows(int from, int count, std::size_t bytes) {
  platform::json::Value list = platform::json::Value::array();
  // Ids run from `from` to from+count-1; rows(0, 20, 700) gives ids "0" through "19", the two
  // pages of ten that the walked listing describes.
  for (int n = from; n < from + count; ++n) list.push(row(n, bytes));
  return list;
}

// The result's text block, checked to be the structured content as written.
platform::json::Value shownEnvelope(const platform::json::Value& result, std::size_t maxBytes) {
  // Both the text block and the structured content are held to the budget, since a host may read
  // either; only the text is decoded and returned.
  const platform::json::Value& block = result.find("content")->items()[0];
  EXPECT_LE(block.find("text")->text().size(), maxBytes);
  EXPECT_LE(compactSize(*result.find("structuredContent")), maxBytes);
  return decoded(std::string(block.find("text")->text()));
}

TEST(Base64url, RoundTripsAndReadsOnlyWhatItWrites) {
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("\xff\xfe\x00\x01", 4), std::string(300, '\x9c')}) {
    // Every input, the empty one and bytes above 0x7F included, must come back unchanged and use
    // none of '+', '/' or '=' padding.
    std::string encoded = platform::base64urlEncode(bytes);
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
    EXPECT_EQ(platform::base64urlDecode(encoded), bytes) << encoded;
  }
  // Another alphabet, padding, an impossible length, and left-over bits that
  // a second text could have for the same bytes.
  for (const char* refused : {"Zm9v+w", "Zm9v/w", "Zg==", "Zm9vY", "Zh", "Zm9=", "Zm 9"}) {
    // Each refused text must give no value at all rather than some decoded bytes, so in these
    // cases two different texts never decode to the same bytes.
    EXPECT_FALSE(platform::base64urlDecode(refused)) << refused;
  }
}

TEST(Continuation, RoundTripsItsPositionAndIsBoundToTheCall) {
  // The cases run from no service cursor with nothing shown up to a 1000-character cursor with
  // 10000 rows shown; 10000 is accepted, while the refusal test rejects 10001 as past the row
  // bound.
  for (const Continuation& at : {Continuation{std::nullopt, 0}, Continuation{"c-2", 37},
                                 Continuation{std::string(1000, 'z'), 10000}}) {
    Result<Continuation> back = decodeContinuation(encodeContinuation(at, kBinding), kBinding);
    ASSERT_TRUE(back.ok()) << back.failure().message;
    EXPECT_EQ(back.value().serviceCursor, at.serviceCursor);
    EXPECT_EQ(back.value().shown, at.shown);
  }
  // The cursor itself and the order of the members do not bind; every other
  // argument and the tool do.
  EXPECT_EQ(callBinding("record_list", decoded(R"({"all":true,"cursor":"vmc1.x","tableId":"17"})")), kBinding);
  EXPECT_NE(callBinding("record_list", decoded(R"({"tableId":"18","all":true})")), kBinding);
  EXPECT_NE(callBinding("record_list", decoded(R"({"tableId":"17"})")), kBinding);
  EXPECT_NE(callBinding("field_list", decoded(R"({"tableId":"17","all":true})")), kBinding);
}

// Builds a cursor by hand from any JSON, so that a malformed payload gets past the prefix and
// base64url steps and reaches the member checks; it adds no binding of its own.
std::string prefixed(const std::string& json) {
  return std::string(kContinuationPrefix) + platform::base64urlEncode(json);
}

TEST(Continuation, RefusesForeignTamperedOversizedAndMisboundValues) {
  // The real binding as a member, so each hand-built case below is refused only for the one thing
  // it changes.
  std::string b = R"("b":")" + kBinding + R"(")";
  std::string valid = encodeContinuation({"c-2", 3}, kBinding);
  std::string flipped = valid;
  // Sets the third character from the end to 'A', or to 'B' when it is already 'A', so the text
  // always differs from the valid one while staying within the base64url alphabet.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string cursor;
  };
  // A 5000-character service cursor is refused as oversized even with the right binding, while a
  // 1000-character one round-trips in the test above.
  const Case cases[] = {
      {"the service's own cursor", "page-2"},
      {"another prefix", "vmc2." + valid.substr(kContinuationPrefix.size())},
      {"not base64url", "vmc1.eyJi*"},
      {"tampered bytes", flipped},
      {"oversized", encodeContinuation({std::string(5000, 'c'), 0}, kBinding)},
      {"another call", encodeContinuation({"c-2", 3}, callBinding("record_list", decoded(R"({"tableId":"18"})")))},
      {"not JSON", prefixed("{\"b\":")},
      {"not an object", prefixed("[1,2,3]")},
      {"a member missing", prefixed("{" + b + R"(,"c":null})")},
      {"a member more", prefixed("{" + b + R"(,"c":null,"s":0,"x":1})")},
      {"a duplicate member", prefixed("{" + b + R"(,"c":null,"c":null})")},
      {"a short binding", prefixed(R"({"b":"abc","c":null,"s":0})")},
      {"an upper-case binding", prefixed(R"({"b":")" + std::string(32, 'A') + R"(","c":null,"s":0})")},
      {"an empty service cursor", prefixed("{" + b + R"(,"c":"","s":0})")},
      {"a number as service cursor", prefixed("{" + b + R"(,"c":5,"s":0})")},
      {"a negative count", prefixed("{" + b + R"(,"c":null,"s":-1})")},
      {"a count past the row bound", prefixed("{" + b + R"(,"c":null,"s":10001})")},
      {"a fractional count", prefixed("{" + b + R"(,"c":null,"s":1.5})")},
      {"a count as text", prefixed("{" + b + R"(,"c":null,"s":"1"})")},
      {"nested too deep", prefixed("{" + b + R"(,"c":[[1]],"s":0})")},
  };
  // Every refusal, whatever its cause, must be the same INVALID_ARGUMENT failure naming the cursor
  // member, so the host cannot tell a foreign value from a tampered one.
  for (const Case& c : cases) {
    Result<Continuation> read = decodeContinuation(c.cursor, kBinding);
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.failure().code, "INVALID_ARGUMENT") << c.what;
    EXPECT_EQ(read.failure().details->find("member")->text(), "cursor") << c.what;
  }
}

TEST(CutObject, ShortensTheLargestPartsUntilEveryBudgetFits) {
  // Two arrays and a long string of multi-byte characters, all over budget.
  platform::json::Value data = platform::json::Value::object();
  platform::json::Value options = platform::json::Value::array();
  for (int i = 0; i < 250; ++i) options.push(platform::json::Value::string("option " + std::to_string(i)));
  platform::json::Value fields = platform::json::Value::array();
  // Only the third field holds the 250 options; the first two keep empty arrays, which have
  // nothing to leave out and so must not appear in the note.
  for (int i = 0; i < 3; ++i) {
    platform::json::Value field = platform::json::Value::object();
    field.set("options", i == 2 ? options : platform::json::Value::array());
    fields.push(std::move(field));
  }
  data.set("fields", std::move(fields));
  data.set("numbers",
           platform::json::Value::array(std::vector<platform::json::Value>(2000, platform::json::Value::integer(7))));
  std::string han;
  // Each character is three bytes, so the description is 18000 bytes; a kept length that is a
  // multiple of three means no character was split.
  for (int i = 0; i < 6000; ++i) han += "\xe6\xb1\x89";  // U+6C49
  data.set("description", platform::json::Value::string(han));
  // Each budget is below the 18000-byte description alone, so every run must cut something, and
  // every path left out must be one of the three checked here.
  for (std::size_t budget : {std::size_t{4096}, std::size_t{6000}, std::size_t{16384}}) {
    platform::json::Value cut = cutObject(envelopeOf(data), budget, note());
    std::string written = text(cut);
    EXPECT_LE(written.size(), budget);
    platform::json::Value reread = decoded(written);
    const platform::json::Value& leftOut = *reread.find("meta")->find("cut")->find("leftOut");
    ASSERT_FALSE(leftOut.items().empty());
    for (const platform::json::Value& entry : leftOut.items()) {
      std::string path(entry.find("path")->text());
      if (path == "data.fields[2].options") {
        EXPECT_EQ(entry.find("total")->text(), "250");
        // Kept is compared with the count of options actually left in the reread data, so the note
        // must describe what was written, not what was planned.
        EXPECT_EQ(entry.find("kept")->text(),
                  std::to_string(reread.find("data")->find("fields")->items()[2].find("options")->items().size()));
      } else if (path == "data.description") {
        EXPECT_EQ(entry.find("totalBytes")->text(), std::to_string(han.size()));
        // Cut at a character boundary.
        EXPECT_EQ(std::stoul(std::string(entry.find("keptBytes")->text())) % 3, 0u);
      } else {
        EXPECT_EQ(path, "data.numbers");
      }
    }
  }
}

TEST(CutObject, KeepsOnlyTheOutcomeAndTheNoteWhenTheMetaAloneIsOver) {
  platform::json::Value envelope = envelopeOf(rows(0, 50, 100));
  // The 5000-byte meta member is over the 4096 budget by itself, so no row can be kept; the
  // expected text drops that member and the data as well, keeping only ok and the cut reason.
  envelope.find("meta")->set("schemaVersion", platform::json::Value::string(std::string(5000, 'v')));
  platform::json::Value cut = cutObject(std::move(envelope), 4096, note());
  EXPECT_LE(text(cut).size(), 4096u);
  EXPECT_EQ(text(cut), R"({"ok":true,"data":null,"meta":{"cut":{"reason":"maxResultBytes"}}})");
}

// A log sink that discards everything it is given and reports each write as done, for tests that
// do not read the log.
struct NullStream : platform::OutStream {
  bool write(std::string_view) override { return true; }
};

// The listing of a call that followed two pages, the first fetched with no
// cursor, the second with "c-2".
ListingCall walked(std::size_t skip) {
  ListingCall listing;
  listing.tool = "record_list";
  listing.binding = kBinding;
  listing.skip = skip;
  listing.all = true;
  // Each page held ten rows, so row n sits on page n / 10 at offset n % 10; the first page's
  // cursor is null because it was fetched without one.
  listing.pages = {{platform::json::Value(), 10}, {platform::json::Value::string("c-2"), 10}};
  return listing;
}

CallOutcome listingOutcome(platform::json::Value rowList, platform::json::Value next) {
  CallOutcome outcome;
  outcome.response.data = platform::json::Value::object();
  outcome.response.data.set("rows", std::move(rowList));
  outcome.response.data.set("nextCursor", std::move(next));
  return outcome;
}

TEST(BudgetedResult, CutRowsResumeAtTheFirstRowNotShown) {
  NullStream log;
  ResultBudget budget{4096, {}};
  struct Case {
    const char* what;
    std::size_t skip;
    std::size_t rowBytes;
    std::optional<std::string> cursor;  // of the page holding the first row not shown
  };
  // With 700-byte rows at most five fit in 4096 bytes, so from 0 or 4 the first row not shown
  // stays below index 10, on the page fetched without a cursor; from 8 with 400-byte rows, the
  // case expects the shown rows to pass index 10 and onto the page fetched with c-2.
  const Case cases[] = {
      {"within the first page", 0, 700, std::nullopt},
      {"past a skip on the first page", 4, 700, std::nullopt},
      {"into the second page", 8, 400, "c-2"},
  };
  for (const Case& c : cases) {
    ListingCall listing = walked(c.skip);
    // The service answers the pages whole; the rows shown before are skipped here.
    platform::json::Value all = rows(0, 20, c.rowBytes);
    platform::json::Value result =
        budgetedResult(listingOutcome(std::move(all), platform::json::Value()), &listing, budget, kCurrent, log);
    platform::json::Value envelope = shownEnvelope(result, 4096);
    ASSERT_TRUE(envelope.find("meta")->has("cut")) << text(result).substr(0, 600);
    const platform::json::Value& cut = *envelope.find("meta")->find("cut");
    std::size_t shown = envelope.find("data")->find("rows")->items().size();
    EXPECT_EQ(cut.find("rowsShown")->text(), std::to_string(shown)) << c.what;
    EXPECT_GT(shown, 0u) << c.what;
    EXPECT_EQ(envelope.find("data")->find("rows")->items()[0].find("id")->text(), std::to_string(c.skip)) << c.what;
    // The service's cursor would skip the rows left out; the continuation stands in for it.
    EXPECT_EQ(envelope.find("data")->find("nextCursor")->text(), cut.find("cursor")->text()) << c.what;
    Result<Continuation> at = decodeContinuation(cut.find("cursor")->text(), kBinding);
    ASSERT_TRUE(at.ok()) << c.what;
    // For example, skip 4 with four rows shown gives next 8, the first page at offset 8; skip 8
    // with three rows shown gives next 11, the c-2 page at offset 1.
    std::size_t next = c.skip + shown;
    EXPECT_EQ(at.value().serviceCursor, c.cursor) << c.what;
    EXPECT_EQ(at.value().shown, next % 10) << c.what;
  }
}

TEST(BudgetedResult, AWalkStoppedForTheBudgetResumesAtTheServicesNextPage) {
  NullStream log;
  ListingCall listing = walked(0);
  // Keeping only the first page records that the walk stopped after it, while the service still
  // offered c-2.
  listing.pages.resize(1);
  platform::json::Value result = budgetedResult(listingOutcome(rows(0, 10, 20), platform::json::Value::string("c-2")),
                                                &listing, ResultBudget{4096, {}}, kCurrent, log);
  platform::json::Value envelope = shownEnvelope(result, 4096);
  EXPECT_EQ(envelope.find("data")->find("rows")->items().size(), 10u);
  Result<Continuation> at = decodeContinuation(envelope.find("meta")->find("cut")->find("cursor")->text(), kBinding);
  ASSERT_TRUE(at.ok());
  EXPECT_EQ(at.value().serviceCursor, "c-2");
  // The ten 20-byte rows all fit, so nothing of that page is owed: the resume point is the start
  // of the service's next page, at offset 0.
  EXPECT_EQ(at.value().shown, 0u);
}

TEST(BudgetedResult, ARowLargerThanTheBudgetIsShownCutSoEveryCallMakesProgress) {
  NullStream log;
  ListingCall listing = walked(0);
  // Three rows of 9000 bytes, each more than twice the budget: rather than show none, the first
  // row is shown alone with its field cut.
  platform::json::Value result = budgetedResult(listingOutcome(rows(0, 3, 9000), platform::json::Value()), &listing,
                                                ResultBudget{4096, {}}, kCurrent, log);
  platform::json::Value envelope = shownEnvelope(result, 4096);
  const platform::json::Value& cut = *envelope.find("meta")->find("cut");
  EXPECT_EQ(cut.find("rowsShown")->text(), "1");
  EXPECT_EQ(cut.find("leftOut")->items()[0].find("path")->text(), "data.rows[0].values.f1");
  Result<Continuation> at = decodeContinuation(cut.find("cursor")->text(), kBinding);
  ASSERT_TRUE(at.ok());
  // A shown count of 1 makes the next call start at the second row, so a walk moves forward even
  // when every row is too wide.
  EXPECT_EQ(at.value().shown, 1u);
}

TEST(BudgetedResult, AResultThatFitsIsTheOneWithoutABudgetAndFailuresStayWithin) {
  NullStream log;
  CallOutcome small = listingOutcome(rows(0, 3, 10), platform::json::Value::string("svc"));
  // An empty ResultBudget with no listing must give the very bytes that toolResult gives for the
  // same outcome.
  EXPECT_EQ(text(budgetedResult(small, nullptr, ResultBudget{}, kCurrent, log)), text(toolResult(small, kCurrent)));
  CallOutcome failed;
  failed.response.failure = fail(Code::InvalidResponse, "bad");
  failed.response.failure->details = platform::json::Value::object();
  failed.response.failure->details->set("body", platform::json::Value::string(std::string(20000, 'b')));
  // The 20000-byte details body is cut to fit, while the failure keeps isError and its code.
  platform::json::Value result = budgetedResult(failed, nullptr, ResultBudget{4096, {}}, kCurrent, log);
  EXPECT_TRUE(result.find("isError")->isTrue());
  platform::json::Value envelope = shownEnvelope(result, 4096);
  EXPECT_EQ(envelope.find("error")->find("code")->text(), "INVALID_RESPONSE");
  EXPECT_EQ(envelope.find("meta")->find("cut")->find("leftOut")->items()[0].find("path")->text(),
            "error.details.body");
}

// A budget of 4096 bytes that keeps results in a new directory, removed with
// what it holds when the test ends unless the test removed it first.
struct KeptBudget {
  explicit KeptBudget(const std::string& name) : path(testing::TempDir() + name + "-XXXXXX") {
    platform::FsError opened;
    // mkdtemp replaces the XXXXXX in path's own buffer, so path then names the created directory;
    // ready is false if that or opening it for the budget fails, and each test asserts ready
    // first.
    ready = mkdtemp(path.data()) != nullptr && budget.dir.open(path, &opened);
  }
  ~KeptBudget() {
    platform::FsError err;
    // The error is not checked, so a directory the test already removed ends the test quietly.
    platform::removeTree(path, &err);
  }
  std::string path;
  ResultBudget budget{4096, {}};
  bool ready = false;
};

TEST(BudgetedResult, AResultKeptWholeIsWhatTheCommandLinePrintsAndIsLinkedWhereTheEraHasLinks) {
  KeptBudget keeping{"velmora-kept"};
  ASSERT_TRUE(keeping.ready) << keeping.path;
  const ResultBudget& budget = keeping.budget;
  const std::string& pattern = keeping.path;
  NullStream log;
  struct Case {
    Era era;
    bool linked;
  };
  // Only the earliest era expects no resource_link; the two later ones expect one after the text
  // block.
  const Case cases[] = {{Era{false, "2025-03-26"}, false}, {Era{false, "2025-06-18"}, true}, {Era{true, "2026-07-28"}, true}};
  for (const Case& c : cases) {
    CallOutcome outcome;
    // The 6000 bytes of data are over the 4096 budget, so the result is cut and the whole of it is
    // kept in the file.
    outcome.response.data = decoded(R"({"truncated":true,"big":")" + std::string(6000, 'b') + R"("})");
    outcome.generatedKey = "generated-key-1";
    platform::json::Value result = budgetedResult(outcome, nullptr, budget, c.era, log);
    const platform::json::Value& content = *result.find("content");
    platform::json::Value envelope = decoded(std::string(content.items()[0].find("text")->text()));
    std::string file(envelope.find("meta")->find("cut")->find("file")->text());
    EXPECT_EQ(envelope.find("meta")->find("cut")->find("fileHolds")->text(), "whole");
    std::string kept;
    platform::FsError err;
    // The file is read with a 1 MiB cap, far above the roughly 6 KB expected.
    ASSERT_TRUE(platform::readRegularFile(file, 1 << 20, kept, &err)) << err.text;
    // The server's own meta members are the command line's exit code and
    // standard error, not its standard output.
    EXPECT_EQ(kept, R"({"ok":true,"data":{"big":")" + std::string(6000, 'b') +
                        R"(","truncated":true},"meta":{"cliVersion":"0.1.0","truncated":true}})" + "\n");
    platform::EntryStatus status;
    ASSERT_TRUE(platform::statNoFollow(file, status, &err));
    // The kept file must be readable and writable by its owner alone.
    EXPECT_EQ(status.permissions, 0600u);
    ASSERT_EQ(content.items().size(), c.linked ? 2u : 1u) << c.era.version;
    if (c.linked) {
      const platform::json::Value& link = content.items()[1];
      EXPECT_EQ(link.find("type")->text(), "resource_link");
      EXPECT_EQ(link.find("uri")->text(), "file://" + file);
      // The link's size is the file's byte count, its trailing newline included.
      EXPECT_EQ(link.find("size")->text(), std::to_string(kept.size()));
    }
  }
  platform::FsError err;
  // With the directory removed, the next attempt to keep a file fails at lstat, which the expected
  // reason below names.
  platform::removeTree(pattern, &err);
  // A directory gone meanwhile: the cut result stands without a file, and it
  // says why, as the log does.
  platform::StringOutStream told;
  CallOutcome outcome;
  outcome.response.data = decoded(R"({"big":")" + std::string(6000, 'b') + R"("})");
  platform::json::Value result = budgetedResult(outcome, nullptr, budget, kCurrent, told);
  platform::json::Value envelope = shownEnvelope(result, 4096);
  const platform::json::Value& cut = *envelope.find("meta")->find("cut");
  const std::string why = "lstat " + pattern + ": no such file or directory";
  EXPECT_FALSE(cut.has("file"));
  EXPECT_EQ(cut.find("fileError")->text(), why);
  EXPECT_NE(cut.find("hint")->text().find(" The whole result could not be kept in a file: " + why + "."),
            std::string::npos);
  // The log line names the directory and gives the same reason as the hint.
  EXPECT_NE(told.text.find("not kept in " + pattern + ": " + why), std::string::npos) << told.text;
}

TEST(BudgetedResult, AContinuationsFileHoldsTheRowsFromItsFirstShownOnAndSaysWhichPart) {
  KeptBudget keeping{"velmora-part"};
  ASSERT_TRUE(keeping.ready) << keeping.path;
  NullStream log;
  platform::json::Value plain = platform::json::Value::array();
  for (int n = 0; n < 20; ++n) plain.push(platform::json::Value::string(std::string(700, 'p')));
  struct Case {
    const char* what;
    platform::json::Value rows;
    std::string holds;
    std::string sentence;
  };
  // Starting at row 4 of 20, the file holds the 16 rows from the first shown on; firstRowId is
  // that row's id when rows are objects with ids, and null for plain strings.
  const Case cases[] = {
      {"rows with ids", rows(0, 20, 700), R"({"firstRowId":"4","rows":16})",
       " holds only part of the result: the 16 rows from the first row shown here (id 4) on."},
      {"rows without ids", plain, R"({"firstRowId":null,"rows":16})",
       " holds only part of the result: the 16 rows from the first row shown here on."},
  };
  for (const Case& c : cases) {
    ListingCall listing = walked(4);
    // The call is resumed from a continuation; the hint then says the file holds only part of the
    // result.
    listing.resumed = true;
    CallOutcome outcome = listingOutcome(c.rows, platform::json::Value());
    // The service reports 20 rows, but the file's rowCount in data and in meta must be 16, the
    // rows it actually holds.
    outcome.response.data.set("rowCount", platform::json::Value::integer(20));
    platform::json::Value result = budgetedResult(outcome, &listing, keeping.budget, kCurrent, log);
    platform::json::Value envelope = shownEnvelope(result, 4096);
    const platform::json::Value& cut = *envelope.find("meta")->find("cut");
    EXPECT_EQ(text(*cut.find("fileHolds")), c.holds) << c.what;
    std::string hint(cut.find("hint")->text());
    EXPECT_TRUE(hint.ends_with(" The file " + std::string(cut.find("file")->text()) + c.sentence)) << hint;
    std::string kept;
    platform::FsError err;
    ASSERT_TRUE(platform::readRegularFile(std::string(cut.find("file")->text()), 1 << 20, kept, &err)) << err.text;
    platform::json::Value file = decoded(kept);
    EXPECT_EQ(file.find("data")->find("rows")->items().size(), 16u) << c.what;
    EXPECT_EQ(file.find("data")->find("rowCount")->text(), "16") << c.what;
    EXPECT_EQ(file.find("meta")->find("rowCount")->text(), "16") << c.what;
  }
}

}  // namespace
