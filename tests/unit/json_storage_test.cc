// Where the values of a document read from a taken text live: its blocks and
// decoded texts are laid out in the chunks of the text's source, which grow
// from 64 KiB to 1 MiB, while a large request gets a chunk of its own. These
// documents are large enough to cross chunks, and every value is read back,
// so text laid over other text shows as a difference and a read past a chunk
// as a sanitizer report.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "json_support.h"

namespace {

// Where `got` first differs from `want`, as a path; empty when they are alike.
std::string firstDifference(const platform::json::Value& got, const platform::json::Value& want,
                            const std::string& path = "$") {
  if (got.kind() != want.kind() || got.keepsOrder() != want.keepsOrder() || got.isTrue() != want.isTrue())
    return path + ": kind";
  if (got.text() != want.text()) return path + ": text";
  if (got.items().size() != want.items().size()) return path + ": item count";
  for (std::size_t i = 0; i < got.items().size(); ++i) {
    std::string at = firstDifference(got.items()[i], want.items()[i], path + "[" + std::to_string(i) + "]");
    if (!at.empty()) return at;
  }
  if (got.members().size() != want.members().size()) return path + ": member count";
  for (std::size_t i = 0; i < got.members().size(); ++i) {
    const platform::json::Member& g = got.members()[i];
    const platform::json::Member& w = want.members()[i];
    if (g.first != w.first) return path + ": name of member " + std::to_string(i);
    std::string at = firstDifference(g.second, w.second, path + "." + std::string(w.first));
    if (!at.empty()) return at;
  }
  return {};
}

// Writes a JSON text and, beside it, the value it stands for, built by hand.
class DocumentMaker {
 public:
  std::string text;

  // A string that has to be decoded: it starts with an escape. Every string
  // made differs from the others, so one laid over another shows.
  platform::json::Value escaped(std::size_t pieces) {
    static const std::pair<std::string_view, std::string_view> kPieces[] = {
        {"\\n", "\n"},
        {"\\\"", "\""},
        {"\\\\", "\\"},
        {"\\u00e9", "\xC3\xA9"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\/", "/"},
        {"\\u0000", std::string_view("\0", 1)},
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        {"text ", "text "},
    };
    std::string decoded = "\t#" + std::to_string(++count_) + ":";
    text += "\"\\t#" + std::to_string(count_) + ":";
    for (std::size_t i = 0; i < pieces; ++i) {
      const auto& [written, meaning] = kPieces[below(std::size(kPieces))];
      text += written;
      decoded += meaning;
    }
    text += '"';
    return platform::json::Value::string(decoded);
  }

  // An escaped string of exactly `size` decoded bytes (at least 2).
  platform::json::Value escapedOfSize(std::size_t size) {
    std::string decoded = "\n";
    for (std::size_t i = 1; i < size; ++i) decoded += char('a' + (i * 7 + count_) % 26);
    ++count_;
    text += "\"\\n" + decoded.substr(1) + "\"";
    return platform::json::Value::string(decoded);
  }

  platform::json::Value number() {
    std::string literal = std::to_string(below(1'000'000'000)) + "." + std::to_string(below(100));
    text += literal;
    return platform::json::Value::number(literal);
  }

  // An array of the values `each` makes, written with separators.
  platform::json::Value array(std::size_t count, const std::function<platform::json::Value()>& each) {
    platform::json::Value out = platform::json::Value::array();
    text += '[';
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      out.push(each());
    }
    text += ']';
    return out;
  }

  // An object of the given members, written in the order given: the reader
  // sorts them into its own block.
  platform::json::Value object(
      const std::vector<std::pair<std::string, std::function<platform::json::Value()>>>& members) {
    platform::json::Value out = platform::json::Value::object();
    text += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) text += ',';
      text += "\"" + members[i].first + "\":";
      out.set(members[i].first, members[i].second());
    }
    text += '}';
    return out;
  }

  std::size_t below(std::size_t n) { return std::size_t(random_()) % n; }

 private:
  std::minstd_rand random_{20240611};
  std::size_t count_ = 0;
};

platform::json::Value decodedTaken(std::string text) {
  platform::json::Value value;
  platform::json::ReadError err;
  EXPECT_TRUE(platform::json::decode(std::move(text), value, &err))
      << "failure " << int(err.kind) << " at " << err.offset;
  return value;
}

// A listing of a few MiB whose decoded texts and blocks fill many chunks,
// read back whole, and again from parts taken out of it once the document is
// gone.
TEST(JsonStorage, DocumentAcrossManyChunksReadsBack) {
  DocumentMaker make;
  auto record = [&make] {
    return make.object({
        {"note", [&] { return make.escaped(4 + make.below(40)); }},
        {"id", [&] { return make.number(); }},
        {"tags", [&] { return make.array(make.below(12), [&] { return make.escaped(1 + make.below(8)); }); }},
        {"child",
         [&] {
           return make.object({
               {"list", [&] { return make.array(make.below(6), [&] { return make.number(); }); }},
               {"deep", [&] { return make.array(2, [&] { return make.array(1, [&] { return make.escaped(3); }); }); }},
               {"label with a long name", [&] { return make.escaped(2); }},
           });
         }},
        {"empty", [&] { return make.object({}); }},
    });
  };
  platform::json::Value want = make.array(9000, record);
  // Its room takes every growing chunk (2 MiB together) and some of the largest.
  ASSERT_GT(make.text.size(), std::size_t(4) << 20);

  platform::json::Value got = decodedTaken(std::move(make.text));
  ASSERT_EQ(firstDifference(got, want), "");

  // Parts from the first chunks and the last, taken out by move and by copy.
  platform::json::Value first = std::move(got.items()[0]);
  platform::json::Value last = std::move(got.items()[8999]);
  platform::json::Value middle = got.items()[4500];
  got = platform::json::Value();
  EXPECT_EQ(firstDifference(first, want.items()[0]), "");
  EXPECT_EQ(firstDifference(last, want.items()[8999]), "");
  EXPECT_EQ(firstDifference(middle, want.items()[4500]), "");
}

// A request over a quarter of the chunk to come is served by a chunk of its
// own, and the chunk being filled goes on serving the small ones after it.
// Texts of 64 decoded bytes fill the chunks before it exactly, so each large
// text lands just either side of a quarter: of the first chunk, of the second
// with the first nearly full, and of a largest one with the chunks before it
// nearly full. Large blocks come after it, then small texts again.
TEST(JsonStorage, LargeRequestsBesideSmallOnes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kSmall = 64;
  const struct {
    std::string name;
    std::size_t smallBefore;  // texts of kSmall decoded bytes
    std::size_t large;        // decoded bytes of the large text
  } cases[] = {
      {"first request, a quarter of the first chunk", 0, 16 * kKiB},
      {"first request, over a quarter of the first chunk", 0, 16 * kKiB + 1},
      {"a quarter of the second chunk", 1000, 32 * kKiB},
      {"over a quarter of the second chunk", 1000, 32 * kKiB + 1},
      {"a quarter of a largest chunk", 15350, 256 * kKiB},
      {"over a quarter of a largest chunk", 15350, 256 * kKiB + 1},
      {"larger than any chunk", 1000, 3 * kKiB * kKiB},
  };
  for (const auto& c : cases) {
    DocumentMaker make;
    platform::json::Value want = platform::json::Value::array();
    make.text += '[';
    auto add = [&](platform::json::Value value) {
      want.push(std::move(value));
      make.text += ',';
    };
    for (std::size_t i = 0; i < c.smallBefore; ++i) add(make.escapedOfSize(kSmall));
    add(make.escapedOfSize(c.large));
    // Then blocks over a quarter of the first two chunks: an array and an
    // object whose texts point into the text read and need no room.
    add(make.array(2500, [&] { return make.number(); }));
    add(make.object([&] {
      std::vector<std::pair<std::string, std::function<platform::json::Value()>>> members;
      for (int i = 0; i < 700; ++i) members.emplace_back("member name " + std::to_string(i), [&] { return make.number(); });
      return members;
    }()));
    for (int i = 0; i < 100; ++i) add(make.escapedOfSize(kSmall));
    add(make.array(40, [&] { return make.escaped(3); }));
    make.text.back() = ']';

    platform::json::Value got = decodedTaken(std::move(make.text));
    EXPECT_EQ(firstDifference(got, want), "") << c.name;
  }
}

// Values moved within their own document: into their own container, the
// container into itself, an element into its container's place. What moves
// out is taken before the storage it came from goes, and the texts keep
// pointing into a source that lives (the sanitizer build sees a stale read).
TEST(JsonStorage, MovesWithinOneDocument) {
  const std::string text =
      R"({"a":{"b":["an element of b, escaped\n","a plain element of b"],"c":{"d":"the text of d, plain"}},)"
      R"("list":[["inner one, long enough"],{"k":"the value of k, plain"},"x\tescaped text in the list"],)"
      R"("s":"a plain string of the document"})";
  const std::string a = R"({"b":["an element of b, escaped\n","a plain element of b"],"c":{"d":"the text of d, plain"}})";
  const std::string list = R"([["inner one, long enough"],{"k":"the value of k, plain"},"x\tescaped text in the list"])";
  const std::string s = R"("a plain string of the document")";
  const struct {
    std::string name;
    std::function<void(platform::json::Value&)> move;
    std::string want;
  } cases[] = {
      {"an element pushed onto its own array, which grows",
       [](platform::json::Value& doc) {
         platform::json::Value& l = *doc.find("list");
         l.push(std::move(l.items()[0]));
       },
       R"({"a":)" + a +
           R"(,"list":[[],{"k":"the value of k, plain"},"x\tescaped text in the list",["inner one, long enough"]],"s":)" +
           s + "}"},
      {"an array pushed into itself",
       [](platform::json::Value& doc) {
         platform::json::Value& l = *doc.find("list");
         l.push(std::move(l));
       },
       R"({"a":)" + a + R"(,"list":[)" + list + R"(],"s":)" + s + "}"},
      {"an array given a copy of itself",
       [](platform::json::Value& doc) {
         platform::json::Value& l = *doc.find("list");
         l.push(l);
       },
       R"({"a":)" + a + R"(,"list":)" + list.substr(0, list.size() - 1) + "," + list + R"(],"s":)" + s + "}"},
      {"an element taking its sibling's place",
       [](platform::json::Value& doc) {
         platform::json::Value& l = *doc.find("list");
         l.items()[0] = std::move(l.items()[1]);
       },
       R"({"a":)" + a + R"(,"list":[{"k":"the value of k, plain"},{},"x\tescaped text in the list"],"s":)" + s + "}"},
      {"an object set as a member of itself", [](platform::json::Value& doc) { doc.set("self", std::move(doc)); },
       R"({"self":{"a":)" + a + R"(,"list":)" + list + R"(,"s":)" + s + "}}"},
      {"an object set under the name of its first member, viewed in its own block",
       [](platform::json::Value& doc) {
         platform::json::Value& inner = *doc.find("a");
         std::string_view name = inner.members()[0].first.view();
         inner.set(name, std::move(inner));
       },
       R"({"a":{"b":)" + a + R"(},"list":)" + list + R"(,"s":)" + s + "}"},
      {"a member moved to a name that sorts first, shifting the others",
       [](platform::json::Value& doc) { doc.set("0", std::move(*doc.find("a"))); },
       R"({"0":)" + a + R"(,"a":{},"list":)" + list + R"(,"s":)" + s + "}"},
      {"a member replaced by a member of its own value",
       [](platform::json::Value& doc) {
         platform::json::Value& inner = *doc.find("a");
         inner = std::move(*inner.find("c"));
       },
       R"({"a":{"d":"the text of d, plain"},"list":)" + list + R"(,"s":)" + s + "}"},
      {"the document replaced by one of its containers",
       [](platform::json::Value& doc) { doc = std::move(*doc.find("a")); }, a},
      {"the document replaced by an element deep inside",
       [](platform::json::Value& doc) { doc = std::move(doc.find("list")->items()[0]); },
       R"(["inner one, long enough"])"},
      {"the document replaced by one of its texts", [](platform::json::Value& doc) { doc = std::move(*doc.find("s")); },
       s},
  };
  for (const auto& c : cases) {
    platform::json::Value doc = decodedTaken(text);
    c.move(doc);
    EXPECT_EQ(platform::json::write(doc, platform::json::Style::Compact), c.want) << c.name;
    // The same on a value that owns all its texts and blocks.
    platform::json::Value owned = decoded(text);
    c.move(owned);
    EXPECT_EQ(platform::json::write(owned, platform::json::Style::Compact), c.want) << c.name << ", owned";
  }
}

}  // namespace
