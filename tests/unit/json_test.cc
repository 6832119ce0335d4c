/*
 * Checks the JSON reader, writer and field helpers through their public calls. The `outcome` and
 * `expectOutcomes` helpers reduce each read to pass or the kind of its failure, folding an early
 * end into `kSyntax`, so that table-driven cases compare one value each. Later tests read a text,
 * change or move parts of the resulting `Value`, and compare what `write` produces in each
 * `Style`. Reading tests cover failure kinds, depth, the order in which problems are reported and
 * failure offsets. Value and writing tests cover member order, how long read texts stay valid,
 * escapes and round trips.
 */
#include "platform/json_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/json_fields.h"
#include "platform/json_writer.h"
#include "json_support.h"

namespace {

// What a read comes to: nothing on success, else the kind of its failure.
using Outcome = std::optional<platform::json::ReadFailure>;

// An empty optional, which `outcome` returns when `decode` succeeds.
const Outcome kPasses;
const Outcome kTooDeep = platform::json::ReadFailure::TooDeep;
const Outcome kMisplacedClose = platform::json::ReadFailure::MisplacedClose;
const Outcome kDuplicate = platform::json::ReadFailure::DuplicateName;
const Outcome kTrailing = platform::json::ReadFailure::TrailingContent;
// Stands for any failure of the tokenizer itself: an early end or a byte
// that cannot stand where it is.
const Outcome kSyntax = platform::json::ReadFailure::Syntax;

// `count` nested arrays around `inner`.
std::string nestedArrays(std::size_t count, const std::string& inner) {
  // Brackets only, so `nestedArrays(3, "")` is "[[[]]]" with the innermost array at depth 2.
  return std::string(count, '[') + inner + std::string(count, ']');
}

// `count` nested objects, each the value of member "a", around `inner`.
std::string nestedObjects(std::size_t count, const std::string& inner) {
  // Each level opens with `{"a":`, so `nestedObjects(2, "1")` is `{"a":{"a":1}}`, the number
  // standing at depth 2.
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "{\"a\":";
  text += inner;
  return text + std::string(count, '}');
}

// The default `ReadOptions` is the strict reader, so every table without options runs against it.
Outcome outcome(const std::string& text, platform::json::ReadOptions options = {}) {
  platform::json::Value value;
  platform::json::ReadError err;
  // The decoded value is thrown away; only whether `decode` succeeded and the kind in `err` are
  // kept.
  if (platform::json::decode(text, value, options, &err)) return kPasses;
  // An early end and a syntax error are reported as one outcome, so tables need not say which of
  // the two a cut-short text gives; `FailuresSayWhereTheyWereFound` tells them apart.
  return err.kind == platform::json::ReadFailure::UnexpectedEnd ? kSyntax : Outcome(err.kind);
}

// One table row: the case name shown on failure, the text read and the outcome it must give.
struct ReadCase {
  std::string name;
  std::string input;
  Outcome want;
};

// Every case runs even after one fails, because `EXPECT_EQ` records the failure and goes on.
void expectOutcomes(const std::vector<ReadCase>& cases, platform::json::ReadOptions options = {}) {
  for (const ReadCase& c : cases) {
    EXPECT_EQ(outcome(c.input, options), c.want) << c.name;
  }
}

TEST(JsonRead, OwnFailuresAndSyntax) {
  expectOutcomes({
      {"empty object", "{}", kPasses},
      {"scalars at top level", "\"x\"", kPasses},
      {"number at top level", "-12.5e+3", kPasses},
      {"true at top level", "true", kPasses},
      {"null at top level", "null", kPasses},
      {"white space around", " \n\t\r{}\r\n\t ", kPasses},
      {"duplicate name", R"({"a":1,"a":2})", kDuplicate},
      {"same name at two levels", R"({"a":{"a":1}})", kPasses},
      {"same name in two objects", R"([{"a":1},{"a":2}])", kPasses},
      {"duplicate written with an escape", R"({"a":1,"\u0061":2})", kDuplicate},
      {"non-ASCII duplicate written with an escape", "{\"\\u00e9\":1,\"\xC3\xA9\":2}", kDuplicate},
      {"escaped quote duplicate", R"({"\"":1,"\u0022":2})", kDuplicate},
      {"names differ in case", R"({"a":1,"A":2})", kPasses},
      {"duplicate in a large object",
       R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,)"
       R"("k10":0,"k11":1,"k12":2,"k13":3,"k14":4,"k15":5,"k16":6,"k17":7,"k3":0})",
       kDuplicate},
      {"number as a name", R"({"a":1,2:3})", kDuplicate},
      {"literal as a name", R"({true:1})", kDuplicate},
      {"array as a name", R"({[]:1})", kDuplicate},
      {"malformed token as a name", R"({tru:1})", kSyntax},
      {"second value", "{} {}", kTrailing},
      {"trailing word", "{} x", kTrailing},
      {"trailing close", "{}]", kTrailing},
      {"two numbers", "1 2", kTrailing},
      {"leading zero", "01", kTrailing},
      {"close where a value is expected", "]", kMisplacedClose},
      {"brace where a member value is expected", R"({"a":})", kMisplacedClose},
      {"trailing comma in array", "[1,]", kSyntax},
      {"trailing comma in object", R"({"a":1,})", kSyntax},
      {"leading comma", "[,1]", kSyntax},
      {"missing comma", "[1 2]", kSyntax},
      {"missing colon", R"({"a" 1})", kSyntax},
      {"mismatched close of array", "[1}", kSyntax},
      {"mismatched close of object", R"({"a":1])", kSyntax},
      {"unclosed array", "[1", kSyntax},
      {"unclosed string", "\"abc", kSyntax},
      {"raw control character in string", "\"a\tb\"", kSyntax},
      {"unknown escape", R"("\x41")", kSyntax},
      {"short unicode escape", R"("\u12")", kSyntax},
      {"bad literal", "nul", kSyntax},
      {"bare minus", "-", kSyntax},
      {"fraction without digits", "1.", kSyntax},
      {"exponent without digits", "1e+", kSyntax},
      {"empty input", "", kSyntax},
      {"white space only", " \n\t ", kSyntax},
      {"byte-order mark", "\xEF\xBB\xBF{}", kSyntax},
  });
}

// Depth counts containers from 0 at the top: 65 nested containers may stand
// when the innermost is empty; anything deeper is refused.
TEST(JsonRead, DepthLimit) {
  // Worked numbers: 65 empty arrays put the innermost at depth 64 and pass, and 64 arrays around a
  // number put the number at depth 64 and pass. 65 arrays around a number put it at depth 65 and
  // fail. Objects count the same way, so `nestedObjects(64, "{}")` is 65 objects. Depth is checked
  // before a deep value is tokenized, so "tru" or a missing close past the limit still reads as
  // `kTooDeep`.
  expectOutcomes({
      {"65 arrays, innermost empty", nestedArrays(65, ""), kPasses},
      {"64 arrays around a number", nestedArrays(64, "1"), kPasses},
      {"65 arrays around a number", nestedArrays(65, "1"), kTooDeep},
      {"66 empty arrays", nestedArrays(66, ""), kTooDeep},
      {"65 objects, innermost empty", nestedObjects(64, "{}"), kPasses},
      {"65 objects around a number", nestedObjects(65, "1"), kTooDeep},
      {"66 empty objects", nestedObjects(65, "{}"), kTooDeep},
      {"too deep, deep value malformed", nestedArrays(65, "tru"), kTooDeep},
      {"too deep, unclosed", std::string(66, '['), kTooDeep},
      {"too deep in a later element", "[1," + nestedArrays(65, "") + "]", kTooDeep},
  });
}

// The first problem in reading order decides the message; trailing content
// is looked at only after the whole value has been read.
TEST(JsonRead, FirstProblemWins) {
  // A repeated name is caught as soon as it is read, before its value. That is why 70 arrays after
  // the second "a" give `kDuplicate`, while 65 arrays placed before a duplicate give `kTooDeep`.
  // Syntax errors and depth are ordered the same way, by where they occur. Trailing content never
  // hides an earlier problem in the value.
  expectOutcomes({
      {"duplicate before trailing comma", R"({"a":1,"a":2,})", kDuplicate},
      {"syntax before duplicate", R"({"a":1,,"a":2})", kSyntax},
      {"duplicate before depth", R"({"a":1,"a":)" + nestedArrays(70, "") + "}", kDuplicate},
      {"depth before duplicate", "[" + nestedArrays(65, "") + R"(,{"a":1,"a":2}])", kTooDeep},
      {"depth before syntax", "[" + nestedArrays(65, "") + ",]", kTooDeep},
      {"syntax before depth", "[1,," + nestedArrays(70, "") + "]", kSyntax},
      {"depth before trailing", nestedArrays(66, "") + " x", kTooDeep},
      {"duplicate before trailing", R"({"a":1,"a":2} x)", kDuplicate},
      {"syntax before trailing", "[1,] x", kSyntax},
      {"misplaced close before trailing", R"({"a":]} x)", kMisplacedClose},
  });
}

// A failure tells where the reader stood: at the byte that cannot stand where
// it is, at the end of a text cut short, after a repeated name.
TEST(JsonRead, FailuresSayWhereTheyWereFound) {
  // Each case gives the exact failure kind, with `UnexpectedEnd` kept apart from `Syntax`, and the
  // byte offset where the reader stopped.
  const struct {
    std::string name;
    std::string input;
    platform::json::ReadFailure kind;
    std::size_t offset;
  } cases[] = {
      {"empty input", "", platform::json::ReadFailure::UnexpectedEnd, 0},
      {"cut inside a literal", "nul", platform::json::ReadFailure::UnexpectedEnd, 3},
      {"unclosed array", "[1", platform::json::ReadFailure::UnexpectedEnd, 2},
      {"missing comma", "[1 2]", platform::json::ReadFailure::Syntax, 3},
      {"missing colon", R"({"a" 1})", platform::json::ReadFailure::Syntax, 5},
      {"raw tab in a string", "\"a\tb\"", platform::json::ReadFailure::Syntax, 2},
      {"offset counts bytes, not characters", "[\"\xE4\xB8\xAD\",]", platform::json::ReadFailure::Syntax, 7},
      {"bad hex digit", R"("\u12G4")", platform::json::ReadFailure::Syntax, 5},
      {"malformed name token", R"({tru:1})", platform::json::ReadFailure::Syntax, 4},
      {"byte-order mark", "\xEF\xBB\xBF{}", platform::json::ReadFailure::Syntax, 0},
      {"close where a value is expected", "]", platform::json::ReadFailure::MisplacedClose, 0},
      {"repeated name", R"({"a":1,"a":2})", platform::json::ReadFailure::DuplicateName, 10},
      {"array as a name", R"({[]:1})", platform::json::ReadFailure::DuplicateName, 1},
      {"trailing word", "\"\xE4\xB8\xAD\" x", platform::json::ReadFailure::TrailingContent, 6},
  };
  for (const auto& c : cases) {
    platform::json::Value value;
    platform::json::ReadError err;
    // `ASSERT_FALSE` stops this test at the first case that reads, since its `err` would then hold
    // nothing to compare.
    ASSERT_FALSE(platform::json::decode(c.input, value, &err)) << c.name;
    EXPECT_EQ(err.kind, c.kind) << c.name;
    EXPECT_EQ(err.offset, c.offset) << c.name;
  }
}

// A million opening brackets must fail at the depth limit, not exhaust the
// stack, in both readers.
TEST(JsonRead, HugeNestingFailsAtTheLimit) {
  // A million unclosed brackets, far past any limit. The test passes only if reading stops at the
  // limit before the missing closes matter.
  const std::string arrays(1'000'000, '[');
  std::string objects;
  // 200,000 nested members of `{"a":`, giving object nesting without an end.
  for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
  EXPECT_EQ(outcome(arrays), kTooDeep);
  EXPECT_EQ(outcome(objects), kTooDeep);
  // Designated initializers give the lenient reader, which keeps repeated names, a limit of 1000.
  // The test checks that this reader also stops at its limit.
  const platform::json::ReadOptions lenient{.strict = false, .maxDepth = 1000};
  EXPECT_EQ(outcome(arrays, lenient), kTooDeep);
  EXPECT_EQ(outcome(objects, lenient), kTooDeep);
}

// The lenient reader keeps a repeated name and the order members were read in, and `write` gives
// them back in that order.
TEST(JsonRead, LenientReaderKeepsRepeatsAndOrder) {
  const platform::json::ReadOptions lenient{.strict = false, .maxDepth = 1000};
  platform::json::Value value;
  platform::json::ReadError err;
  // The strict reader would refuse this text with `DuplicateName`.
  ASSERT_TRUE(platform::json::decode(R"({"b":1,"a":2,"b":3})", value, lenient, &err));
  EXPECT_EQ(platform::json::write(value, platform::json::Style::Compact), R"({"b":1,"a":2,"b":3})");
  // 500 arrays pass under `maxDepth` 1000. 1002 arrays put the innermost at depth 1001 and fail.
  // Trailing content is refused whatever the options.
  expectOutcomes({{"deeper than the strict limit", nestedArrays(500, ""), kPasses},
                  {"still refuses trailing content", "{} {}", kTrailing},
                  {"beyond its own limit", nestedArrays(1002, ""), kTooDeep}},
                 lenient);
}

// One table row: a case name, the text read and the text expected back.
struct TextCase {
  std::string name;
  std::string input;
  std::string want;
};

// Numbers keep the text they were read with, however long or exact.
TEST(JsonRead, NumbersKeepTheirLiteralText) {
  // No number is converted. Digits past 64-bit range, a trailing zero, the case of the exponent
  // letter and "-0" all come back byte for byte.
  const std::vector<TextCase> cases = {
      {"23 digits", "12345678901234567890123", "12345678901234567890123"},
      {"19-digit id", "-9223372036854775809", "-9223372036854775809"},
      {"trailing zero of a decimal", "1.50", "1.50"},
      {"exponent", "1e3", "1e3"},
      {"signed exponent", "2.5E-07", "2.5E-07"},
      {"negative zero", "-0", "-0"},
  };
  for (const TextCase& c : cases) {
    // Each number is read as the only element of an array, so the check covers a number inside a
    // container as well as its written form.
    platform::json::Value value = decoded("[" + c.input + "]");
    ASSERT_EQ(value.items().size(), 1u) << c.name;
    EXPECT_TRUE(value.items()[0].isNumber()) << c.name;
    EXPECT_EQ(value.items()[0].text(), c.want) << c.name;
    EXPECT_EQ(platform::json::write(value, platform::json::Style::Compact), "[" + c.want + "]") << c.name;
  }
}

// Strings are decoded to UTF-8; any byte sequence that is not valid UTF-8,
// and any unpaired surrogate escape, becomes U+FFFD.
TEST(JsonRead, StringsDecodeToValidUtf8) {
  // The UTF-8 bytes of U+FFFD, as named in the test comment above.
  const std::string fffd = "\xEF\xBF\xBD";
  // The counts of `fffd` show that each byte of these invalid sequences becomes its own U+FFFD.
  // The overlong pair gives two, the surrogate encoding three and the sequence past U+10FFFF four.
  // A high surrogate not followed by a low one becomes one U+FFFD, and whatever follows is decoded
  // on its own.
  const std::vector<TextCase> cases = {
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"escaped NUL", R"("a\u0000b")", std::string("a\0b", 3)},
      {"upper-case hex", R"("\u00E9\u00e9")", "\xC3\xA9\xC3\xA9"},
      {"raw non-ASCII", "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", R"("\ud800x")", fffd + "x"},
      {"lone low surrogate", R"("\udc00")", fffd},
      {"high surrogate before a plain escape", R"("\ud800\u0041")", fffd + "A"},
      {"high surrogate before a pair", R"("\ud800\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
      {"invalid byte", "\"a\xFF" "b\"", "a" + fffd + "b"},
      {"overlong slash", "\"\xC0\xAF\"", fffd + fffd},
      {"truncated sequence", "\"\xE2\x82\"", fffd + fffd},
      {"encoded surrogate", "\"\xED\xA0\x80\"", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", fffd + fffd + fffd + fffd},
      {"stray continuation byte", "\"\x80\"", fffd},
  };
  for (const TextCase& c : cases) {
    platform::json::Value value = decoded(c.input);
    EXPECT_TRUE(value.isString()) << c.name;
    EXPECT_EQ(value.text(), c.want) << c.name;
  }
}

// A strictly read object reports `keepsOrder()` false and lists members sorted by name bytes. "B"
// (0x42) therefore comes before "a" and "b", and `find` returns nullptr for a name that is absent.
TEST(JsonRead, ObjectsAreSortedAndSearchable) {
  platform::json::Value value = decoded(R"({"b":[true,false,null],"a":{"y":"1","x":2},"B":"é"})");
  ASSERT_TRUE(value.isObject());
  EXPECT_FALSE(value.keepsOrder());
  std::vector<std::string> names;
  for (const platform::json::Member& m : value.members()) names.push_back(m.first);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
  ASSERT_NE(value.find("a"), nullptr);
  // A number's `text()` is its literal, here "2".
  EXPECT_EQ(value.find("a")->find("x")->text(), "2");
  EXPECT_EQ(value.find("c"), nullptr);
  EXPECT_TRUE(value.find("b")->items()[0].isTrue());
  EXPECT_TRUE(value.find("b")->items()[2].isNull());
}

// Texts of a decoded document point into its text; whatever is taken out of
// the document, by copy or by move, must stay readable once the document and
// the text it was read from are gone (the sanitizer build sees a stale read).
TEST(JsonRead, PartsOutliveTheirDocument) {
  // Holds a string with an escape, a plain string, a nested row with a 19-digit string and a
  // number written "1.50".
  const std::string source =
      R"({"e":"an escaped\ttext of more than sixteen bytes","rows":[{"id":"1234567890123456789","n":1.50,"note":"a\nb"}],"s":"a plain text of more than sixteen bytes"})";
  platform::json::Value row;
  platform::json::Value moved;
  platform::json::Value escaped;
  platform::json::Value copied;
  platform::json::Value number;
  platform::json::Value rows;
  {
    platform::json::Value document;
    platform::json::ReadError err;
    // The source is passed as a temporary that is destroyed when this statement ends. The document
    // therefore cannot depend on the caller's string outliving the call.
    ASSERT_TRUE(platform::json::decode(std::string(source), document, &err));
    // Moves, copies and a copied row are taken from the document, and then the document goes out
    // of scope at the closing brace.
    moved = std::move(*document.find("s"));
    escaped = std::move(*document.find("e"));
    copied = *document.find("rows")->items()[0].find("id");
    row = document.find("rows")->items()[0];
    // Moves the number out of the copied row; the next line assigns a copy back, so `row` and
    // `number` both hold "1.50".
    number = std::move(*row.find("n"));
    *row.find("n") = number;
    rows = std::move(*document.find("rows"));
  }
  // After the document is gone, the copied row still writes its texts and the number's literal.
  EXPECT_EQ(platform::json::write(row, platform::json::Style::Compact),
            R"({"id":"1234567890123456789","n":1.50,"note":"a\nb"})");
  EXPECT_EQ(platform::json::write(rows, platform::json::Style::Compact),
            "[" + platform::json::write(row, platform::json::Style::Compact) + "]");
  // Adding to a decoded object that outlived its document: "extra" is sorted in before "id".
  rows.items()[0].set("extra", platform::json::Value::string("x"));
  rows.push(platform::json::Value::string("second"));
  EXPECT_EQ(platform::json::write(rows, platform::json::Style::Compact),
            R"([{"extra":"x","id":"1234567890123456789","n":1.50,"note":"a\nb"},"second"])");
  // With the last container gone, so is the text read.
  rows = platform::json::Value();
  // These values were taken out of the document; they must still read once `rows`, the last
  // container from it, has been cleared.
  EXPECT_EQ(moved.text(), "a plain text of more than sixteen bytes");
  EXPECT_EQ(escaped.text(), "an escaped\ttext of more than sixteen bytes");
  EXPECT_EQ(copied.text(), "1234567890123456789");
  EXPECT_EQ(number.text(), "1.50");
  platform::json::Value scalar;
  platform::json::ReadError err;
  // A top-level string read from a temporary must still read after that temporary is gone.
  ASSERT_TRUE(platform::json::decode(std::string("\"a text standing alone\""), scalar, &err));
  EXPECT_EQ(scalar.text(), "a text standing alone");
}

// A decoded container holds its elements in one block of the size read;
// adding to it moves them into a larger one, texts still pointing into the
// text read, and a name given as a view of the object's own bytes stays
// readable while the object moves (the sanitizer build sees a stale read).
TEST(JsonValue, DecodedContainersGrow) {
  // Adding to decoded containers must leave the texts they read intact, and must cope with a name
  // that points into the object being changed.
  platform::json::Value doc;
  platform::json::ReadError err;
  ASSERT_TRUE(
      platform::json::decode(std::string(R"({"list":["first text of some length","second text of some length"],)"
                                         R"("m":{"ab":"text of ab, long enough","gh":1,"cd":[],"ef":{}}})"),
                             doc, &err));
  platform::json::Value& list = *doc.find("list");
  // 40 integers pushed onto a two-element decoded array give 42 elements. The first keeps its read
  // text, and element 41 is the integer 39, whose text is "39".
  for (int i = 0; i < 40; ++i) list.push(platform::json::Value::integer(i));
  ASSERT_EQ(list.items().size(), 42u);
  EXPECT_EQ(list.items()[0].text(), "first text of some length");
  EXPECT_EQ(list.items()[41].text(), "39");

  platform::json::Value& m = *doc.find("m");
  // The name is a view of the first byte of "ab", which lives inside `m`. Inserting "a" may move
  // the members while that view is still being read.
  m.set(m.members()[0].first.view().substr(0, 1), platform::json::Value::string("a"));
  // After "a" is inserted the sorted names are a, ab, cd, ef and gh, so index 2 is "cd". Setting
  // it replaces the value in place and passes a view of the member's own name.
  m.set(m.members()[2].first.view(), platform::json::Value::string("replaced cd"));
  // `c - 'a'` gives z=25, y=24, x=23 and b=1. Each lands in sorted place, as the expected text
  // shows.
  for (char c : std::string("zyxb")) m.set(std::string(1, c), platform::json::Value::integer(c - 'a'));
  EXPECT_EQ(platform::json::write(m, platform::json::Style::Compact),
            R"({"a":"a","ab":"text of ab, long enough","b":1,"cd":"replaced cd","ef":{},"gh":1,"x":23,"y":24,"z":25})");

  // A record keeps insertion order. Setting "c" again replaces its value where it already stands,
  // second, rather than moving it to the end.
  platform::json::Value record = platform::json::Value::record();
  for (char c : std::string("dcbaefgh")) record.set(std::string(1, c), platform::json::Value::integer(c - 'a'));
  record.set("c", platform::json::Value::boolean(true));
  EXPECT_EQ(platform::json::write(record, platform::json::Style::Compact),
            R"({"d":3,"c":true,"b":1,"a":0,"e":4,"f":5,"g":6,"h":7})");

  // A copy compares equal with `==` and is then changed on its own, so the two no longer compare
  // equal.
  platform::json::Value copy = doc;
  EXPECT_EQ(copy, doc);
  copy.find("list")->items()[0] = platform::json::Value::string("changed");
  EXPECT_FALSE(copy == doc);
  doc = platform::json::Value();
  // The copy's texts must still read after the original document has been cleared.
  EXPECT_EQ(copy.find("m")->find("ab")->text(), "text of ab, long enough");
}

// The target of `readField`. `name` is not reset by a read, so a value set before `readRecord`
// survives a member that is absent or null.
struct RecordFields {
  std::string name;
  bool enabled = false;
  std::vector<std::string> tags;
};

// `&&` stops at the first failing step, so `err` describes the first problem. For
// `{"name":"n","enabled":1,"tags":2}` that is "enabled", and "tags" is never read.
bool readRecord(const std::string& text, RecordFields& record, platform::json::ReadError* err) {
  platform::json::Value value;
  return platform::json::decode(text, value, err) && platform::json::readField(value, "name", record.name, err) &&
         platform::json::readField(value, "enabled", record.enabled, err) &&
         platform::json::readField(value, "tags", record.tags, err);
}

// Records ignore members they do not know, leave absent or null fields alone,
// and refuse a member of the wrong type, naming it.
TEST(JsonRead, RecordFields) {
  RecordFields record;
  record.name = "kept";
  platform::json::ReadError err;
  // "other" is ignored and `"name":null` leaves "kept" in place, while "enabled" and "tags" are
  // filled.
  ASSERT_TRUE(readRecord(R"({"enabled":true,"tags":["a","b"],"other":{},"name":null})", record, &err));
  EXPECT_EQ(record.name, "kept");
  EXPECT_TRUE(record.enabled);
  EXPECT_EQ(record.tags, (std::vector<std::string>{"a", "b"}));

  const struct {
    std::string text;
    std::string member;
  } wrong[] = {{R"({"name":1})", "name"},
               {R"({"enabled":"true"})", "enabled"},
               {R"({"tags":["a",1]})", "tags"},
               {R"({"tags":"a"})", "tags"},
               {R"({"name":"n","enabled":1,"tags":2})", "enabled"}};
  for (const auto& c : wrong) {
    // A fresh record for each wrong case, so no field carries over from the previous case.
    RecordFields other;
    ASSERT_FALSE(readRecord(c.text, other, &err)) << c.text;
    // A wrong type is reported as `WrongType`, with the member named in `err.member`. An array
    // with one non-string element, or a string where an array is wanted, both count.
    EXPECT_EQ(err.kind, platform::json::ReadFailure::WrongType) << c.text;
    EXPECT_EQ(err.member, c.member) << c.text;
  }
}

TEST(JsonWrite, CompactSortsMembersAndKeepsRecordOrder) {
  // A plain object sorts names by their bytes, so "B" comes before "a" and "b". The UTF-8 "é",
  // whose first byte is 0xC3, comes after all ASCII names.
  platform::json::Value object = platform::json::Value::object();
  object.set("b", platform::json::Value::integer(2));
  // A default-constructed `Value` writes as null, and `number("1.50")` writes its text unchanged.
  object.set("a", platform::json::Value::array({platform::json::Value::boolean(true), platform::json::Value(),
                                                platform::json::Value::number("1.50")}));
  object.set("\xC3\xA9", platform::json::Value::string("x"));
  object.set("B", platform::json::Value::object());
  object.set("b", platform::json::Value::integer(3));  // replaces, keeps one member
  EXPECT_EQ(platform::json::write(object, platform::json::Style::Compact),
            "{\"B\":{},\"a\":[true,null,1.50],\"b\":3,\"\xC3\xA9\":\"x\"}");

  // A record writes members in the order they were set. Here, an empty object and a null are each
  // written as such, not left out.
  platform::json::Value record = platform::json::Value::record();
  record.set("ok", platform::json::Value::boolean(false));
  record.set("error", platform::json::Value::object());
  record.set("meta", platform::json::Value());
  EXPECT_EQ(platform::json::write(record, platform::json::Style::Compact), R"({"ok":false,"error":{},"meta":null})");
  // Appending keeps a repeated name, as the lenient reader does.
  record.append("ok", platform::json::Value::boolean(true));
  // `append` adds a second "ok" at the end instead of replacing the first.
  EXPECT_EQ(platform::json::write(record, platform::json::Style::Compact),
            R"({"ok":false,"error":{},"meta":null,"ok":true})");
}

// One string with its two expected written forms, each including the quotes.
struct EscapeCase {
  std::string name;
  std::string text;
  std::string compact;  // as Style::Compact writes it
  std::string html;     // as Style::CompactHtml writes it
};

TEST(JsonWrite, StringEscapes) {
  // Both styles escape quote, backslash, controls and U+2028/U+2029. Only `CompactHtml` also
  // escapes "<", ">" and "&". DEL, "/" and other non-ASCII characters are written as they are, and
  // invalid UTF-8 becomes U+FFFD for each byte of the example.
  const std::vector<EscapeCase> cases = {
      {"html characters", "<a & b>", R"("<a & b>")", R"("\u003ca \u0026 b\u003e")"},
      {"quote and backslash", "\"\\", R"("\"\\")", R"("\"\\")"},
      {"short control escapes", "\n\r\t", R"("\n\r\t")", R"("\n\r\t")"},
      {"other control characters", std::string("\0\x01\b\f\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")",
       R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"DEL and slash stay", "\x7f/", "\"\x7f/\"", "\"\x7f/\""},
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")",
       R"("a\u2028b\u2029")"},
      {"other non-ASCII as UTF-8", "\xE4\xB8\xAD\xE2\x80\xAA\xF0\x9F\x98\x80",
       "\"\xE4\xB8\xAD\xE2\x80\xAA\xF0\x9F\x98\x80\"", "\"\xE4\xB8\xAD\xE2\x80\xAA\xF0\x9F\x98\x80\""},
      {"invalid UTF-8 made valid", "a\xFF\xE2\x80", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
       "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // A string read back from its own text is written alike, whether it was
  // taken as written or decoded, short or long.
  for (const std::string& padding : {std::string(), std::string(20, 'p')}) {
    // Each case runs twice, once short and once with 20 "p" bytes appended, so both short and long
    // strings are covered.
    for (const EscapeCase& c : cases) {
      std::string text = c.text + padding;
      // The padding goes before the closing quote of each expected text, since it extends the
      // string's contents.
      std::string compact = c.compact.substr(0, c.compact.size() - 1) + padding + "\"";
      std::string html = c.html.substr(0, c.html.size() - 1) + padding + "\"";
      EXPECT_EQ(platform::json::write(platform::json::Value::string(text), platform::json::Style::Compact), compact)
          << c.name;
      EXPECT_EQ(platform::json::write(platform::json::Value::string(text), platform::json::Style::CompactHtml), html)
          << c.name;
      platform::json::Value read;
      platform::json::ReadError err;
      // The compact text is read back and written again. Whether the reader kept the text as
      // written or decoded it, both styles must give the same text as for the built string.
      ASSERT_TRUE(platform::json::decode(std::string(compact), read, &err)) << c.name;
      EXPECT_EQ(platform::json::write(read, platform::json::Style::Compact), compact) << c.name;
      EXPECT_EQ(platform::json::write(read, platform::json::Style::CompactHtml), html) << c.name;
    }
  }
  // Line separators stand unescaped in a JSON text but are escaped when written.
  EXPECT_EQ(platform::json::write(decoded("\"a line\xE2\x80\xA8separator that is read as written\""),
                                  platform::json::Style::Compact),
            R"("a line\u2028separator that is read as written")");
  // So are they inside a container, in names and values, alone or beside an
  // escape; the text read keeps them as they are.
  struct SeparatorCase {
    std::string json, text, compact;
  };
  for (const SeparatorCase& c : std::vector<SeparatorCase>{
           {"[\"a\xE2\x80\xA8\"]", "a\xE2\x80\xA8", R"(["a\u2028"])"},
           {"[\"\\n\xE2\x80\xA9" "b\"]", "\n\xE2\x80\xA9" "b", R"(["\n\u2029b"])"},
           {"[\"\xE2\x80\xA8\xE2\x80\xA9\"]", "\xE2\x80\xA8\xE2\x80\xA9", R"(["\u2028\u2029"])"},
       }) {
    // Read texts keep the raw separator bytes, but compact writing escapes them, beside a "\n"
    // escape or alone.
    platform::json::Value read = decoded(c.json);
    ASSERT_EQ(read.items().size(), 1u) << c.compact;
    EXPECT_EQ(read.items()[0].text(), c.text) << c.compact;
    EXPECT_EQ(platform::json::write(read, platform::json::Style::Compact), c.compact);
  }
  // A separator in a member name is escaped just as in a value.
  EXPECT_EQ(platform::json::write(decoded("{\"k\xE2\x80\xA8\":1}"), platform::json::Style::Compact),
            R"({"k\u2028":1})");
  // Member names are escaped like values.
  platform::json::Value object = platform::json::Value::object();
  // A name set by hand gets the same HTML escapes as its value.
  object.set("<k>", platform::json::Value::string("&"));
  EXPECT_EQ(platform::json::write(object, platform::json::Style::Compact), R"({"<k>":"&"})");
  EXPECT_EQ(platform::json::write(object, platform::json::Style::CompactHtml), R"({"\u003ck\u003e":"\u0026"})");
  EXPECT_EQ(platform::json::write(decoded(R"({"<k>":"&"})"), platform::json::Style::CompactHtml),
            R"({"\u003ck\u003e":"\u0026"})");
  // A long text read as written is searched for them in blocks: each is found
  // at every place, and the bytes beside them in the code table are left alone.
  const std::vector<std::pair<char, std::string>> html = {
      {'<', "\\u003c"}, {'>', "\\u003e"}, {'&', "\\u0026"}, {'=', "="}, {'?', "?"}, {'$', "$"}, {'\'', "'"}};
  // Each byte is placed alone at every position of texts of 1, 15, 16, 17 and 40 bytes. Only "<",
  // ">" and "&" may change; "=", "?", "$" and the apostrophe must come out as they went in.
  for (const auto& [c, written] : html) {
    for (std::size_t size : {1u, 15u, 16u, 17u, 40u}) {
      for (std::size_t at = 0; at < size; ++at) {
        std::string text(size, 'x');
        text[at] = c;
        std::string escaped = text;
        escaped.replace(at, 1, written);
        // The text is read as an array element so it is held as read, and only that element is
        // written.
        EXPECT_EQ(platform::json::write(decoded("[\"" + text + "\"]").items()[0], platform::json::Style::CompactHtml),
                  "\"" + escaped + "\"")
            << c << " at " << at << " of " << size;
      }
    }
  }
}

TEST(JsonWrite, Indented) {
  // Members come out sorted with two spaces per level and ": " after each name. Empty containers
  // stay "{}" and "[]" on one line, and `IndentedHtml` escapes "<" in names.
  platform::json::Value value = decoded(R"({"b":{},"a":[1,{"<":"x"},[]],"c":[]})");
  EXPECT_EQ(platform::json::write(value, platform::json::Style::IndentedHtml),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"\\u003c\": \"x\"\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"b\": {},\n"
            "  \"c\": []\n"
            "}");
  EXPECT_EQ(platform::json::write(platform::json::Value::object(), platform::json::Style::IndentedHtml), "{}");
  EXPECT_EQ(platform::json::write(platform::json::Value::array(), platform::json::Style::IndentedHtml), "[]");
  EXPECT_EQ(platform::json::write(platform::json::Value::string("s"), platform::json::Style::IndentedHtml), "\"s\"");
}

// What the writer produces reads back to the same value in every style.
TEST(JsonWrite, RoundTrip) {
  // Mixes long digit strings, "12.50", "-0.0e+1", HTML bytes, an escaped U+2028 and escaped
  // controls, all of which must survive writing and reading again.
  const std::string text =
      "{\"id\":\"1234567890123456789\",\"amount\":12.50,\"big\":123456789012345678901234567890,"
      "\"values\":{\"name\":\"\xE8\xAE\xA2\xE5\x8D\x95 <1> & \\u2028\",\"tags\":[\"a\",null,true,-0.0e+1]},"
      "\"empty\":{},\"none\":[],\"ctl\":\"\\u0000\\u001f\\\"\\\\\"}";
  platform::json::Value value = decoded(text);
  for (platform::json::Style style :
       {platform::json::Style::Compact, platform::json::Style::CompactHtml, platform::json::Style::IndentedHtml}) {
    // Each style's output is read again, and the result must equal the first reading under `Value`
    // equality.
    platform::json::Value again = decoded(platform::json::write(value, style));
    EXPECT_EQ(again, value) << platform::json::write(value, style);
  }
}

}  // namespace
