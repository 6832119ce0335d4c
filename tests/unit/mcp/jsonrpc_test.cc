#include "mcp/jsonrpc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "json_support.h"
#include "platform/json_reader.h"
#include "platform/utf8.h"

namespace {

using namespace std::string_literals;

// The well-formed sequences at the edges of each length, and each way a
// sequence can fail: overlong forms, surrogates, code points above U+10FFFF,
// bytes that start nothing, cut-off and stray continuation bytes. Each stands
// alone, after a run of ASCII long enough for the block scan, and inside one.
TEST(Utf8, ValidAcceptsWellFormedTextOnly) {
  const struct {
    const char* name;
    std::string bytes;
    bool want;
  } cases[] = {
      {"empty", "", true},
      {"NUL is a code point", "a\0b"s, true},
      {"U+0080", "\xC2\x80", true},
      {"U+07FF", "\xDF\xBF", true},
      {"U+0800", "\xE0\xA0\x80", true},
      {"U+D7FF", "\xED\x9F\xBF", true},
      {"U+E000", "\xEE\x80\x80", true},
      {"U+FEFF", "\xEF\xBB\xBF", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"U+10000", "\xF0\x90\x80\x80", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"CJK and emoji", "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80", true},
      {"overlong NUL", "\xC0\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong two bytes", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"high surrogate", "\xED\xA0\x80", false},
      {"low surrogate", "\xED\xBF\xBF", false},
      {"surrogate pair as CESU-8", "\xED\xA0\xBD\xED\xB8\x80", false},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"lead F5", "\xF5\x80\x80\x80", false},
      {"byte FE", "\xFE", false},
      {"byte FF", "\xFF", false},
      {"cut-off two bytes", "\xC3", false},
      {"cut-off three bytes", "\xE4\xB8", false},
      {"cut-off four bytes", "\xF0\x9F\x98", false},
      {"cut off by ASCII", "\xE4\xB8" "a", false},
      {"stray continuation", "\x80", false},
      {"continuation after a whole sequence", "\xC3\xA9\xA9", false},
  };
  const std::string run = "0123456789abcdef0123456789";
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf8::valid(c.bytes), c.want) << c.name;
    EXPECT_EQ(platform::utf8::valid(run + c.bytes), c.want) << c.name << ", after ASCII";
    EXPECT_EQ(platform::utf8::valid(run + c.bytes + run), c.want) << c.name << ", inside ASCII";
  }
}

// The block scan skips ASCII sixteen bytes at a time; a bad byte is found
// wherever it falls in or after the blocks.
TEST(Utf8, ValidFindsABadByteAtEveryPositionOfAnAsciiRun) {
  for (std::size_t length = 1; length <= 48; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'x');
      text[at] = '\xFF';
      ASSERT_FALSE(platform::utf8::valid(text)) << length << " bytes, bad at " << at;
      text.replace(at, 1, "\xC3\xA9");
      ASSERT_TRUE(platform::utf8::valid(text)) << length << " bytes, e-acute at " << at;
    }
  }
}

// Nothing past the end of the text is read: a sequence cut off by the end is
// refused, and a bad byte just past it is not looked at. Each text is copied
// to a block of its own size, so that a sanitizer build sees any read past it.
TEST(Utf8, ValidReadsNoFurtherThanTheText) {
  auto validAlone = [](std::string_view text) {
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    return platform::utf8::valid(std::string_view(exact.get(), text.size()));
  };
  for (std::string whole : {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}) {
    for (std::string before : {"", "0123456789abcdef0123"}) {
      std::string text = before + whole;
      for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        EXPECT_FALSE(validAlone(std::string_view(text).substr(0, before.size() + cut))) << before << whole << cut;
      }
      EXPECT_TRUE(validAlone(text));
    }
  }
  const std::string run = std::string(40, 'x') + "\xFF";
  for (std::size_t size = 1; size < run.size(); ++size) {
    EXPECT_TRUE(validAlone(std::string_view(run).substr(0, size))) << size;
  }
}

// Every lead and second byte, followed by what matters of the rest, against
// the rules read by arithmetic: the shortest form of a scalar value up to
// U+10FFFF.
TEST(Utf8, ValidAgreesWithTheDefinition) {
  auto wellFormed = [](const unsigned char* b, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
      unsigned c = b[i];
      std::size_t n = c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 0;
      if (n == 0 || i + n > size) return false;
      unsigned cp = n == 1 ? c : c & (0x7Fu >> n);
      for (std::size_t k = 1; k < n; ++k) {
        if ((b[i + k] & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b[i + k] & 0x3Fu);
      }
      const unsigned shortest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < shortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
      i += n;
    }
    return true;
  };
  const unsigned char thirds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  const unsigned char fourths[] = {0x41, 0x80, 0xBF, 0xC0};
  unsigned char b[4];
  // True when the validator and the definition agree on the first `size` bytes.
  auto agree = [&](std::size_t size) {
    return platform::utf8::valid(std::string_view(reinterpret_cast<const char*>(b), size)) == wellFormed(b, size);
  };
  auto bytesOf = [&](std::size_t size) {
    std::ostringstream out;
    for (std::size_t i = 0; i < size; ++i) out << std::hex << unsigned(b[i]) << ' ';
    return out.str();
  };
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    b[0] = static_cast<unsigned char>(lead);
    for (unsigned second = 0; second <= 0xFF; ++second) {
      b[1] = static_cast<unsigned char>(second);
      b[2] = b[3] = 0;
      ASSERT_TRUE(agree(2)) << bytesOf(2);
      for (unsigned char third : thirds) {
        b[2] = third;
        ASSERT_TRUE(agree(3)) << bytesOf(3);
        for (unsigned char fourth : fourths) {
          b[3] = fourth;
          ASSERT_TRUE(agree(4)) << bytesOf(4);
        }
      }
    }
  }
}

// The framing takes UTF-8 text only; whatever else it is handed is a parse
// error that says why, wherever in the message the bytes are.
TEST(DecodeLine, RefusesWhatIsNotUtf8Text) {
  const std::string pad(40, 'x');
  const struct {
    const char* name;
    std::string line;
    const char* error;  // null: read
  } cases[] = {
      {"plain", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", nullptr},
      {"CJK, emoji and U+FEFF inside a string",
       "{\"jsonrpc\":\"2.0\",\"id\":\"\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBB\xBF\",\"method\":\"ping\"}", nullptr},
      {"escaped NUL", R"({"jsonrpc":"2.0","id":"\u0000","method":"ping"})", nullptr},
      {"invalid id", "{\"jsonrpc\":\"2.0\",\"id\":\"\xFF\",\"method\":\"ping\"}", "Parse error: invalid UTF-8"},
      {"invalid method", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"pi\xC0\xAFng\"}", "Parse error: invalid UTF-8"},
      {"surrogate in params",
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"" + pad + "\":\"\xED\xA0\x80\"}}",
       "Parse error: invalid UTF-8"},
      {"cut off at the end", R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\xE4\xB8", "Parse error: invalid UTF-8"},
      {"invalid between members", R"({"jsonrpc":"2.0","id":1,)" "\x80" R"("method":"ping"})",
       "Parse error: invalid UTF-8"},
      {"raw NUL in a string", "{\"jsonrpc\":\"2.0\",\"id\":\"a\0b\",\"method\":\"ping\"}"s, "Parse error: NUL byte"},
      {"raw NUL after the message", R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\0"s, "Parse error: NUL byte"},
      {"byte-order mark", "\xEF\xBB\xBF" R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       "Parse error: byte-order mark"},
      {"not JSON", "{not json", "Parse error"},
  };
  for (const auto& c : cases) {
    Rpc<platform::json::Value> read = decodeLine(c.line);
    if (c.error == nullptr) {
      EXPECT_TRUE(read.ok()) << c.name << ": " << (read.ok() ? "" : read.failure().message);
      continue;
    }
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.failure().code, kParseError) << c.name;
    EXPECT_EQ(read.failure().message, c.error) << c.name;
  }
}

// The refusal is the framing's: the shared reader still reads invalid UTF-8
// as U+FFFD, as the command line's JSON input has it.
TEST(DecodeLine, LeavesTheSharedReaderAsItIs) {
  EXPECT_EQ(decoded("\"a\xFF\"").text(), "a\xEF\xBF\xBD");
  EXPECT_FALSE(decodeLine("\"a\xFF\"").ok());
}

// A request or notification is read; a response sent to the server is read
// as nothing, without an error; anything else is refused.
TEST(ReadMessage, RequestsNotificationsResponsesAndRefusals) {
  struct Case {
    const char* name;
    const char* json;
    int error;           // 0: read
    bool message;        // a request or notification came back
    const char* method;
    bool hasId;
  } cases[] = {
      {"request", R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"a":1}})", 0, true, "tools/list", true},
      {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 0, true,
       "notifications/initialized", false},
      {"response", R"({"jsonrpc":"2.0","id":7,"result":{}})", 0, false, "", false},
      {"error response", R"({"jsonrpc":"2.0","id":7,"error":{"code":1}})", 0, false, "", false},
      {"not an object", R"([1])", kInvalidRequest, false, "", false},
      {"wrong version", R"({"jsonrpc":"1.0","id":7,"method":"ping"})", kInvalidRequest, false, "", false},
      {"no method", R"({"jsonrpc":"2.0","id":7})", kInvalidRequest, false, "", false},
      {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", kInvalidRequest, false, "", false},
      {"params not an object", R"({"jsonrpc":"2.0","id":7,"method":"ping","params":[1]})", kInvalidParams, false,
       "", false},
  };
  for (const Case& c : cases) {
    Rpc<std::optional<RpcMessage>> read = readMessage(decoded(c.json));
    if (c.error != 0) {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.failure().code, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.name;
    ASSERT_EQ(read.value().has_value(), c.message) << c.name;
    if (!c.message) continue;
    EXPECT_EQ(read.value()->method, c.method) << c.name;
    EXPECT_EQ(read.value()->id.has_value(), c.hasId) << c.name;
  }
}

}  // namespace
