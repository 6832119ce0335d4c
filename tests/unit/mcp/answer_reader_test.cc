// The answer read as it arrives against the same answer read whole: the same
// verdict on every body however it is cut into pieces, and, for a valid one,
// the same value but for the rows let go.
#include "system/answer_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/json_writer.h"
#include "system/redact.h"

namespace {

// The credential handed to every reader in this file, to be taken out of what it reads.
const std::string kCredential = "vk_live_8f3Kq2";

std::string compactText(const platform::json::Value& value) {
  return platform::json::write(value, platform::json::Style::Compact);
}

// A body `levels` arrays deep at its one row.
std::string nestedRow(std::size_t levels) {
  // The top object, "data" and "rows" put each row at depth 3, so the number sits at depth 3 plus
  // `levels`. 61 levels reach 64, the deepest allowed, and 62 reach 65.
  return R"({"success":true,"data":{"rows":[)" + std::string(levels, '[') + "1" + std::string(levels, ']') + "]}}";
}

// A body with a member `levels` arrays deep beside its rows.
std::string nestedEnvelope(std::size_t levels) {
  // "x" stands at depth 1, so its innermost empty array sits at depth `levels`. 64 passes and 65
  // is one too deep.
  return R"({"success":true,"x":)" + std::string(levels, '[') + std::string(levels, ']') + R"(,"data":{"rows":[1]}})";
}

struct Case {
  const char* what;
  std::string body;
  bool valid;
};

// A function-local static, built once on first use and shared by every test.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a listing", R"({"success":true,"code":"OK","message":"ok","data":{"total":6,"rows":[{"id":"r1","n":1.50},)"
                    R"( {"id":"r2","s":"a\"b\\c\u00e9"} , 3,"x\"]",[1,[2,{"a":"}"}]],null,true,-0.5e3],)"
                    R"("nextCursor":"c2"},"requestId":"q"})",
       true},
      {"multi-byte characters and an invalid byte",
       "{\"success\":true,\"data\":{\"rows\":[\"\xE4\xBD\xA0\xE5\xA5\xBD\",{\"k\xC3\xA9\":\"\xF0\x9F\x98\x80\"},\"\xFF\"]}}",
       true},
      {"the credential in rows, keys and the envelope",
       R"({"success":true,"message":"vk_live_8f3Kq2","data":{"rows":[{"vk_live_8f3Kq2":"a vk_live_8f3Kq2 b"},)"
       R"("vk_live_8f3Kq2vk_live_8f3Kq2","x"]}})",
       true},
      {"the credential escaped", R"({"success":true,"data":{"rows":["vk_live\u005f8f3Kq2",1,2]}})", true},
      {"no rows", R"({"success":true,"data":{"rows":[ ],"nextCursor":null}})", true},
      {"white space everywhere", " \n{ \"success\" : true , \"data\" : { \"rows\" :\t[ 1 ,\r\n2 , 3 ] } } \n", true},
      {"rows that are not an array", R"({"success":true,"data":{"rows":{"a":[1,2]},"n":1}})", true},
      {"rows as a number", R"({"success":true,"data":{"rows":5}})", true},
      {"rows deeper down", R"({"success":true,"data":{"page":{"rows":[1,2,3]}}})", true},
      {"data that is an array", R"({"success":true,"data":[{"rows":[1,2]}]})", true},
      {"a non-listing answer", R"({"success":true,"data":{"id":"t1","fields":[{"name":"a"},{"name":"b"}]}})", true},
      {"an answer that is an array", R"([{"data":{"rows":[1,2]}}])", true},
      {"a failure answer", R"({"success":false,"code":"E","message":"no","data":{"rows":[1,2],"details":{"a":1}}})",
       true},
      {"rows named with an escape", R"({"success":true,"data":{"r\u006fws":[1,2,3]}})", true},
      {"the envelope as deep as allowed", nestedEnvelope(64), true},
      {"the envelope one level too deep", nestedEnvelope(65), false},
      {"a row as deep as allowed", nestedRow(61), true},
      {"a row one level too deep", nestedRow(62), false},
      {"malformed in the envelope before the rows", R"({"success":true,,"data":{"rows":[1,2,3]}})", false},
      {"malformed in the first row", R"({"success":true,"data":{"rows":[{"id":},2,3]}})", false},
      {"malformed in a late row", R"({"success":true,"data":{"rows":[1,2,3,4,5,[6,]]}})", false},
      {"a bad literal in a late row", R"({"success":true,"data":{"rows":[1,2,3,4,5,tru]}})", false},
      {"a control byte in a late row", "{\"success\":true,\"data\":{\"rows\":[1,2,3,4,\"a\x01\"]}}", false},
      {"a row with a name twice", R"({"success":true,"data":{"rows":[1,2,3,4,{"a":1,"a":2}]}})", false},
      {"rows without a comma", R"({"success":true,"data":{"rows":[1,2,3 4]}})", false},
      {"rows with a trailing comma", R"({"success":true,"data":{"rows":[1,2,3,]}})", false},
      {"rows with a leading comma", R"({"success":true,"data":{"rows":[,1,2,3]}})", false},
      {"rows with two commas", R"({"success":true,"data":{"rows":[1,2,,3]}})", false},
      {"a colon between rows", R"({"success":true,"data":{"rows":[1,2:3]}})", false},
      {"rows closed by a brace", R"({"success":true,"data":{"rows":[1,2,3}})", false},
      {"malformed after the rows", R"({"success":true,"data":{"rows":[1,2,3],"x":}})", false},
      {"rows named twice", R"({"success":true,"data":{"rows":[1,2,3],"rows":[4]}})", false},
      {"rows named twice, once with an escape", R"({"success":true,"data":{"rows":[1,2,3],"\u0072ows":[4]}})", false},
      {"data named twice", R"({"success":true,"data":{"rows":[1,2,3]},"data":{"rows":[4]}})", false},
      {"trailing content", R"({"success":true,"data":{"rows":[1,2,3]}} x)", false},
      {"a second value", R"({"success":true,"data":{"rows":[1,2,3]}}{})", false},
      {"the end in the middle of the rows", R"({"success":true,"data":{"rows":[1,2,3)", false},
      {"the end in the middle of a row", R"({"success":true,"data":{"rows":[1,2,{"a":)", false},
      {"the end in the middle of a string", R"({"success":true,"data":{"rows":[1,"ab)", false},
      {"an empty body", "", false},
  };
  return all;
}

// `cuts` are ascending byte offsets into `body`. Each piece runs from the previous cut to the
// next, and the rest goes in one last `feed`. A cut at 0 or at the end gives an empty piece.
std::optional<ReadAnswer> readInPieces(const std::string& body, std::span<const std::size_t> cuts, RowKeep keep) {
  AnswerReader reader(kCredential, keep);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    reader.feed(std::string_view(body).substr(from, cut - from));
    from = cut;
  }
  reader.feed(std::string_view(body).substr(from));
  return reader.finish();
}

// The rows of data.rows, when the answer has them.
const platform::json::Value* rowsOf(const platform::json::Value& value) {
  // Yields nullptr unless the value is an object whose "data" is an object whose "rows" is an
  // array. Answers without that path are compared whole.
  const platform::json::Value* data = value.isObject() ? value.find("data") : nullptr;
  const platform::json::Value* rows = data != nullptr && data->isObject() ? data->find("rows") : nullptr;
  return rows != nullptr && rows->isArray() ? rows : nullptr;
}

// `streamed` is `whole` with the first rows past `keep.skip` that `keep`
// asks for, and says so.
void expectSameAnswer(const ReadAnswer& streamed, const ReadAnswer& whole, RowKeep keep, const std::string& what) {
  EXPECT_EQ(streamed.escaped, whole.escaped) << what;
  const platform::json::Value* all = rowsOf(whole.value);
  if (all == nullptr) {
    EXPECT_EQ(compactText(streamed.value), compactText(whole.value)) << what;
    return;
  }
  std::span<const platform::json::Value> wholeRows = all->items();
  std::span<const platform::json::Value> kept = rowsOf(streamed.value)->items();
  // `skip` may exceed the number of rows, as with 9; then every row is skipped.
  std::size_t skipped = std::min(keep.skip, wholeRows.size());
  EXPECT_EQ(streamed.rows.seen, wholeRows.size()) << what;
  EXPECT_EQ(streamed.rows.skipped, skipped) << what;
  ASSERT_LE(skipped + kept.size(), wholeRows.size()) << what;
  // `cut` must be set exactly when rows remained after the skipped and the kept.
  EXPECT_EQ(streamed.rows.cut, skipped + kept.size() < wholeRows.size()) << what;
  // The rows kept are the first past those skipped: every one a front end
  // may show, by the bytes it counts once the credential is out of the
  // strings; more only while those before take no more than the bytes
  // allowed, as they came or redacted, whichever is fewer.
  std::size_t counted = 0;
  std::size_t fewest = 0;
  // A row past the first is kept only while the rows before it take no more than `keepBytes`. Each
  // row is counted at its compact size, raw or redacted, whichever is smaller, plus one byte per
  // separating comma. The first row past those skipped is always kept.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(compactText(kept[i]), compactText(wholeRows[skipped + i])) << what << ": row " << i;
    if (i > 0) {
      EXPECT_LE(fewest, keep.keepBytes) << what << ": row " << i << " kept past the bytes allowed";
    }
    platform::json::Value redacted = kept[i];
    redactSecret(redacted, kCredential);
    std::size_t raw = compactText(kept[i]).size();
    std::size_t out = compactText(redacted).size();
    // `counted` uses the redacted size when the answer was redacted at all, as given by
    // `whole.escaped`. This is the size a front end would see.
    counted += (whole.escaped ? out : raw) + (i > 0 ? 1 : 0);
    fewest += std::min(raw, out) + (i > 0 ? 1 : 0);
  }
  // A reader that cut rows must have kept past `keepBytes` by that count, so no row that would fit
  // was dropped.
  if (streamed.rows.cut) {
    EXPECT_GT(counted, keep.keepBytes) << what << ": a row a front end may show was let go";
  }
  if (skipped < wholeRows.size()) {
    EXPECT_FALSE(kept.empty()) << what;
  }
  // Rows held are every row past those skipped, with the credential taken
  // out of their strings as out of the answer's.
  ASSERT_EQ(streamed.rows.held != nullptr, keep.holdRows) << what;
  if (keep.holdRows) {
    std::vector<std::string> held;
    streamed.rows.held->forEach([&](const platform::json::Value& row) {
      held.push_back(compactText(row));
      return true;
    });
    std::vector<std::string> want;
    for (std::size_t i = skipped; i < wholeRows.size(); ++i) {
      platform::json::Value row = wholeRows[i];
      if (whole.escaped) redactSecret(row, kCredential);
      want.push_back(compactText(row));
    }
    EXPECT_EQ(held, want) << what;
  }
  // Apart from the rows, the answer is the same.
  platform::json::Value rest = streamed.value;
  platform::json::Value wholeRest = whole.value;
  rest.find("data")->set("rows", platform::json::Value());
  wholeRest.find("data")->set("rows", platform::json::Value());
  EXPECT_EQ(compactText(rest), compactText(wholeRest)) << what;
}

void expectSameVerdict(const Case& c, std::span<const std::size_t> cuts, RowKeep keep, const std::string& how) {
  std::string what = std::string(c.what) + ", " + how;
  // The case is first read whole. This checks the table's own `valid` flag before the piecewise
  // reading is compared with it.
  std::optional<ReadAnswer> whole = readAnswer(c.body, kCredential);
  ASSERT_EQ(whole.has_value(), c.valid) << what << ": the case itself";
  std::optional<ReadAnswer> streamed = readInPieces(c.body, cuts, keep);
  ASSERT_EQ(streamed.has_value(), whole.has_value()) << what;
  if (whole) expectSameAnswer(*streamed, *whole, keep, what);
}

// From top: no byte limit; zero bytes, which still keeps the first row; 12 bytes; two rows skipped
// with a 5-byte limit; more rows skipped than most cases have; and the same skip with rows held.
const RowKeep kKeeps[] = {
    {.skip = 0, .keepBytes = std::numeric_limits<std::size_t>::max(), .holdRows = false},
    {.skip = 0, .keepBytes = 0, .holdRows = false},
    {.skip = 0, .keepBytes = 12, .holdRows = false},
    {.skip = 2, .keepBytes = 5, .holdRows = false},
    {.skip = 9, .keepBytes = 5, .holdRows = false},
    {.skip = 2, .keepBytes = 5, .holdRows = true},
};

std::string keepText(RowKeep keep) {
  return "skip " + std::to_string(keep.skip) + ", keep " + std::to_string(keep.keepBytes) + " bytes" +
         (keep.holdRows ? ", holding rows" : "");
}

// Each case is tried in one piece and at every single cut under each keep, then fed one byte at a
// time under the 12-byte keep.
TEST(AnswerReader, GivesTheWholeReadingsVerdictAndRowsWhereverTheBodyIsCut) {
  for (const Case& c : cases()) {
    for (RowKeep keep : kKeeps) {
      expectSameVerdict(c, {}, keep, "in one piece, " + keepText(keep));
      for (std::size_t cut = 1; cut < c.body.size(); ++cut) {
        std::size_t cuts[] = {cut};
        expectSameVerdict(c, cuts, keep, "cut at " + std::to_string(cut) + ", " + keepText(keep));
      }
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.body.size(); ++cut) everyByte.push_back(cut);
    expectSameVerdict(c, everyByte, kKeeps[2], "a byte at a time");
  }
}

TEST(AnswerReader, HoldsEveryRowOfAListingOfManyMegabytes) {
  // Rows of many sizes, one of them larger than all the others together.
  std::string body = R"({"success":true,"data":{"rows":[)";
  // Row n carries `n % 7 * 300` "x" bytes, from 0 to 1800. Row 1500 also gets `3 << 20` "y" bytes,
  // more than all the other rows together.
  for (std::size_t n = 0; n < 3000; ++n) {
    if (n > 0) body += ',';
    body += R"({"id":")" + std::to_string(n) + R"(","v":")";
    body.append(n % 7 * 300, 'x');
    if (n == 1500) body.append(3 << 20, 'y');
    body += "\"}";
  }
  body += "]}}";
  std::optional<ReadAnswer> whole = readAnswer(body, kCredential);
  ASSERT_TRUE(whole);
  // Pieces of 16384 bytes and of 999983 bytes, so cuts fall at many different places in the body.
  for (std::size_t piece : {std::size_t{16384}, std::size_t{999983}}) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = piece; at < body.size(); at += piece) cuts.push_back(at);
    // One row is skipped, 32768 bytes are shown and every row is held, so the large row must be
    // held in full.
    RowKeep keep{.skip = 1, .keepBytes = 32768, .holdRows = true};
    std::optional<ReadAnswer> streamed = readInPieces(body, cuts, keep);
    ASSERT_TRUE(streamed);
    expectSameAnswer(*streamed, *whole, keep, "pieces of " + std::to_string(piece) + " bytes");
  }
}

TEST(AnswerReader, TakesTheCredentialOutWhereverThePiecesEnd) {
  // The second row holds the credential once and then all but its last byte. Only the full
  // occurrence becomes "[REDACTED]", wherever the single cut falls, including at 0 and at the end.
  const std::string body = R"({"success":true,"data":{"rows":["vk_live_8f3Kq2","avk_live_8f3Kq2vk_live_8f3Kq",3]}})";
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    std::size_t cuts[] = {cut};
    std::optional<ReadAnswer> streamed = readInPieces(body, cuts, RowKeep{});
    ASSERT_TRUE(streamed) << cut;
    EXPECT_EQ(compactText(*rowsOf(streamed->value)), R"(["[REDACTED]","a[REDACTED]vk_live_8f3Kq",3])") << cut;
  }
}

TEST(StreamRedaction, PassesOnWhatTheWholeRedactionGives) {
  // Overlapping repeats, so credentials of several lengths match across a cut in more than one
  // way.
  const std::string text = "abab aba ababab";
  for (const std::string credential : {"", "a", "ab", "aba", "abab"}) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      StreamRedaction redaction(credential);
      // Two `feed` calls and a `finish`, concatenated, must equal `redactExact` on the whole text.
      // Bytes that might begin a match across the cut must still reach the output by `finish`.
      std::string out = redaction.feed(text.substr(0, cut));
      out += redaction.feed(text.substr(cut));
      out += redaction.finish();
      EXPECT_EQ(out, redactExact(text, credential)) << credential << " cut at " << cut;
    }
  }
}

}  // namespace
