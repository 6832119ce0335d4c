#include "system/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/app.h"
#include "platform/json_writer.h"
#include "platform/json_reader.h"
#include "json_support.h"
#include "memory_store.h"

namespace {

// `n` characters of the key alphabet, every kind included.
std::string keyBody(std::size_t n = 43) {
  const std::string alphabet = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-";
  std::string body;
  for (std::size_t i = 0; i < n; ++i) body += alphabet[i % alphabet.size()];
  return body;
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// `times` copies of `piece` joined by `separator`.
std::string joined(const std::string& piece, const std::string& separator, std::size_t times) {
  std::string text = piece;
  for (std::size_t i = 1; i < times; ++i) text += separator + piece;
  return text;
}

struct Case {
  std::string name;
  std::string input;
  std::string want;
};

void expectRedacted(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(redact(c.input), c.want) << c.name;
}

TEST(Redact, PersonalAccessKeys) {
  const std::string key = "vel_1_" + keyBody();
  expectRedacted({
      {"whole key", key, "[REDACTED]"},
      {"inside text", "key=" + key + " end", "key=[REDACTED] end"},
      {"many digits with leading zeros", "vel_00123456789012345678901234_" + keyBody(), "[REDACTED]"},
      {"glued to a word", "x" + key, "x[REDACTED]"},
      {"in a JSON string", "\"" + key + "\"", "\"[REDACTED]\""},
      {"more key characters after it stay", key + "MORE-_x", "[REDACTED]MORE-_x"},
      {"two keys in a row", key + key, "[REDACTED][REDACTED]"},
      {"prefix before the key", "vel_" + key, "vel_[REDACTED]"},
  });
}

TEST(Redact, NearMissKeysStay) {
  const std::vector<std::string> texts = {
      "vel__" + keyBody(),                    // no digits
      "vel_1" + keyBody(),                    // no underscore after the digits
      "vel_x1_" + keyBody(),                  // a letter before the digits
      "vel_1_" + keyBody(42),                 // 42 characters at the end
      "vel_1_" + keyBody(42) + " tail",       // 42 characters, then a space
      "vel_1_" + keyBody(42) + "\xC3\xA9",    // 42, then a non-ASCII letter
      "VEL_1_" + keyBody(),                   // prefix in upper case
      "vel-1_" + keyBody(),                   // prefix with a hyphen
      "vel_",
  };
  for (const std::string& text : texts) EXPECT_EQ(redact(text), text) << text;
}

TEST(Redact, ThreeSegmentTokens) {
  expectRedacted({
      {"three runs of six", "aaaaaa.bbbbbb.cccccc", "[REDACTED]"},
      {"session token in text", "Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc-_DEF123xyz, rest",
       "Bearer [REDACTED], rest"},
      {"between other characters", "x/aaaaaa.bbbbbb.cccccc/y", "x/[REDACTED]/y"},
      {"fourth run stays", "aaaaaa.bbbbbb.cccccc.dddddd", "[REDACTED].dddddd"},
      {"six runs are two tokens", "aaaaaa.bbbbbb.cccccc.dddddd.eeeeee.ffffff", "[REDACTED].[REDACTED]"},
      {"short first run is skipped", "abc.bbbbbb.cccccc.dddddd", "abc.[REDACTED]"},
      {"long runs are taken whole", "a123456789.b-_b-_b-_.c1c1c1c1c1c1c1", "[REDACTED]"},
  });
}

TEST(Redact, NearMissTokensStay) {
  const std::vector<std::string> texts = {
      "aaaaa.bbbbbb.cccccc",   "aaaaaa.bbbbb.cccccc",   "aaaaaa.bbbbbb.ccccc",
      "aaaaaa.bbbbbb",         "aaaaaa..bbbbbb.cccccc", "aaaaaa. bbbbbb.cccccc",
      "aaaaaa+bbbbbb+cccccc",  "www.example.com",       "api.velmora.example",
      "0.1.0",                 "aaaaaa.bbb\xC3\xA9" "bb.cccccc",
  };
  for (const std::string& text : texts) EXPECT_EQ(redact(text), text) << text;
}

// Keys are replaced first; the token shape is then looked for in the result.
TEST(Redact, KeysBeforeTokens) {
  const std::string key = "vel_1_" + keyBody();
  expectRedacted({
      {"key as first run", key + ".bbbbbb.cccccc", "[REDACTED].bbbbbb.cccccc"},
      {"key as middle run", "aaaaaa." + key + ".cccccc", "aaaaaa.[REDACTED].cccccc"},
  });
}

// The line is serialised JSON: a token that begins inside an escape sequence
// keeps the escape, so the line still reads as JSON.
TEST(Redact, EscapeSequencesStayWhole) {
  expectRedacted({
      {"after an html escape", R"("\u0026vNleed.jjjjjbaneed.jjjjjbanr")", R"("\u0026[REDACTED]")"},
      {"escape completes the first run", R"(\u0026abcde.fghijk.lmnopq)", R"(\u0026[REDACTED])"},
      {"after a line feed escape", R"(\nabcdef.ghijkl.mnopqr)", R"(\n[REDACTED])"},
      {"after an escaped backslash", R"(\\nabcdef.ghijkl.mnopqr)", R"(\\[REDACTED])"},
      {"escape inside the first run", R"(abcdef\u0026ghijkl.mnopqr.stuvwx)", R"(abcdef\u0026[REDACTED])"},
  });
}

// Multi-megabyte lines built to defeat naive matchers; each must simply come
// out right.
TEST(Redact, AdversarialLongLines) {
  const std::string key = "vel_1_" + keyBody();
  const std::vector<std::string> unchanged = {
      repeated("vel_", 1'000'000),
      repeated("vel_" + std::string(100, '9') + "_" + keyBody(42) + " ", 20'000),
      repeated("vel_" + std::string(100, '9'), 40'000),
      joined("aaaaa", ".", 700'000),
      repeated("aaaaaa.aaaaaa.a ", 250'000),
      std::string(4'000'000, 'a') + ".bbbbb",
      joined(std::string(2'000'000, 'a'), ".", 2),
  };
  for (const std::string& text : unchanged) EXPECT_TRUE(redact(text) == text) << text.substr(0, 40);

  EXPECT_TRUE(redact(repeated(key, 50'000)) == repeated("[REDACTED]", 50'000));
  EXPECT_TRUE(redact(joined("aaaaaa", ".", 3 * 200'000)) == joined("[REDACTED]", ".", 200'000));
  EXPECT_TRUE(redact(joined("vel_aaaaaa", ".", 3 * 100'000)) == joined("[REDACTED]", ".", 100'000));
  EXPECT_TRUE(redact(joined(key, ".", 60'000)) == joined("[REDACTED]", ".", 60'000));
}

// The error line: one compact JSON line, fixed member order, redacted as a
// whole.
struct ErrorRun {
  platform::StringInStream in;
  platform::StringOutStream out;
  platform::StringOutStream err;
  MemoryStore store;
  platform::NetworkExchange network;
  App app{in, out, err, store, network};
};

TEST(ErrorLine, ShapeAndExitCode) {
  ErrorRun run;
  EXPECT_EQ(run.app.error(fail(Code::InvalidArgument, "目标目录 <dir> & more")), 2);
  EXPECT_EQ(run.err.text,
            R"({"ok":false,"error":{"code":"INVALID_ARGUMENT","message":"目标目录 \u003cdir\u003e \u0026 more"},)"
            R"("meta":null})" "\n");
  EXPECT_EQ(run.out.text, "");
}

TEST(ErrorLine, DetailsAndMeta) {
  ErrorRun run;
  Failure failure = fail(Code::RemoteError, "m");
  failure.details = decoded(R"({"z":1,"a":[true]})");
  EXPECT_EQ(run.app.error(failure, decoded(R"({"requestId":"r","httpStatus":502,"cliVersion":"0.1.0"})")), 7);
  EXPECT_EQ(run.err.text,
            R"({"ok":false,"error":{"code":"REMOTE_ERROR","message":"m","details":{"a":[true],"z":1}},)"
            R"("meta":{"cliVersion":"0.1.0","httpStatus":502,"requestId":"r"}})" "\n");
}

TEST(ErrorLine, PlainErrorsHideTheirText) {
  ErrorRun run;
  EXPECT_EQ(run.app.error(plainError("open /secret/path: permission denied")), 1);
  EXPECT_EQ(run.err.text,
            R"({"ok":false,"error":{"code":"LOCAL_ERROR","message":"本地操作失败，请检查配置和凭据库",)"
            R"("details":{"cause":"other"}},"meta":null})" "\n");
}

TEST(ErrorLine, RedactsMessageMetaAndDetails) {
  const std::string key = "vel_42_" + keyBody();
  const std::string token = "header.payload.signature";
  ErrorRun run;
  Failure failure = fail(Code::CredentialInvalid, "bad " + key);
  failure.details = platform::json::Value::object();
  failure.details->set(token, platform::json::Value::string(key + "tail"));
  platform::json::Value meta = platform::json::Value::object();
  meta.set("note", platform::json::Value::string("token " + token));
  EXPECT_EQ(run.app.error(failure, meta), 3);
  EXPECT_EQ(run.err.text,
            R"({"ok":false,"error":{"code":"CREDENTIAL_INVALID","message":"bad [REDACTED]",)"
            R"("details":{"[REDACTED]":"[REDACTED]tail"}},"meta":{"note":"token [REDACTED]"}})" "\n");
}

TEST(ErrorLine, RedactedLineIsStillJson) {
  ErrorRun run;
  run.app.error(fail(Code::InvalidArgument, "a&vNleed.jjjjjbaneed.jjjjjbanr\nabcdef.ghijkl.mnopqr"));
  EXPECT_EQ(run.err.text,
            R"({"ok":false,"error":{"code":"INVALID_ARGUMENT","message":"a\u0026[REDACTED]\n[REDACTED]"},)"
            R"("meta":null})" "\n");
  platform::json::Value line;
  platform::json::ReadError err;
  EXPECT_TRUE(platform::json::decode(run.err.text, line, &err));
}

TEST(ErrorLine, FailedWriteStillReturnsTheExitCode) {
  ErrorRun run;
  run.err.failing = true;
  EXPECT_EQ(run.app.error(fail(Code::DeadlineExceeded, "m")), 10);
}

}  // namespace

// The run's own credential, in whatever form the fixed patterns miss.
TEST(ErrorLine, RedactsTheRunsCredential) {
  const std::string token = "abcde.fghij.klmno";
  ErrorRun run;
  run.app.redactFromNowOn(token);
  Failure failure = fail(Code::RemoteError, "echo " + token + "!");
  failure.details = platform::json::Value::object();
  failure.details->set("x" + token, platform::json::Value::string(token));
  EXPECT_EQ(run.app.error(failure, decoded(R"({"requestId":"abcde.fghij.klmno"})")), 7);
  EXPECT_EQ(run.err.text,
            R"({"ok":false,"error":{"code":"REMOTE_ERROR","message":"echo [REDACTED]!",)"
            R"("details":{"x[REDACTED]":"[REDACTED]"}},"meta":{"requestId":"[REDACTED]"}})" "\n");
}

// An operation's answer brings the credential it was sent with; nothing needs
// to have told the App.
TEST(ErrorLine, AnAnswerIsRedactedOfItsOwnCredential) {
  const std::string token = "abcde.fghij.klmno";
  platform::json::Value meta = decoded(R"({"requestId":"r-abcde.fghij.klmno"})");
  Response failed;
  failed.credential = token;
  failed.failure = fail(Code::RemoteError, "echo " + token);
  failed.meta = meta;
  ErrorRun refused;
  EXPECT_EQ(refused.app.result(std::move(failed), Format::Json), 7);
  EXPECT_EQ(refused.out.text, "");
  EXPECT_EQ(refused.err.text, R"({"ok":false,"error":{"code":"REMOTE_ERROR","message":"echo [REDACTED]"},)"
                              R"("meta":{"requestId":"r-[REDACTED]"}})" "\n");

  // An incomplete result is printed, then the failure it ends with, under the
  // same meta. Data that `request` redacted is not searched again.
  Response partial;
  partial.credential = token;
  partial.dataRedacted = true;
  partial.data = decoded(R"({"truncated":true,"note":"abcde.fghij.klmno"})");
  partial.meta = meta;
  ErrorRun run;
  EXPECT_EQ(run.app.result(std::move(partial), Format::Json), 8);
  EXPECT_EQ(run.out.text, R"({"ok":true,"data":{"note":"abcde.fghij.klmno","truncated":true},)"
                          R"("meta":{"cliVersion":"0.1.0","requestId":"r-[REDACTED]","truncated":true}})" "\n");
  EXPECT_EQ(run.err.text, R"({"ok":false,"error":{"code":"PARTIAL_RESULT",)"
                          R"("message":"数据未完整返回，请检查completeness和truncated"},)"
                          R"("meta":{"requestId":"r-[REDACTED]"}})" "\n");
}

// Redacting a value string by string gives what redacting its written text
// gives, in either style: escapes count where the shapes are looked for, and
// renamed members keep the place they are written in.
TEST(RedactWritten, IsTheRedactionOfTheWrittenText) {
  const std::string credential = "abcde.fghij.klmno";
  const std::string key = "vel_7_" + keyBody();
  const std::vector<std::string> texts = {
      R"({"message":"a&bcdef.ghijkl.mnopqr <x> \nabcde.fghijk.lmnopq"})",
      R"({"_x":1,"aaaaaa.bbbbbb.cccccc":2,"z":"echo abcde.fghij.klmno!"})",
      R"({"[REDACTED]":0,"_x":1,"aaaaaa.bbbbbb.cccccc":2})",  // two names that read the same once redacted
      R"([{"k":["x)" + key + R"(y",3,null,true]},"\"abcde.fghij.klmno\""])",
      R"({"details":{"abcde.fghij.klmno":{"vel_1_short":"aaaaa.bbbbbb.cccccc","n":1.50}}})",
  };
  for (const std::string& text : texts) {
    for (platform::json::Style style : {platform::json::Style::Compact, platform::json::Style::CompactHtml}) {
      platform::json::Value value = decoded(text);
      std::string line = redactLine(platform::json::write(value, style), credential);
      redactWritten(value, credential, style);
      EXPECT_EQ(platform::json::write(value, style), line) << text << " in style " << int(style);
    }
  }
  // Written with html escapes, "&" becomes an escape whose letters complete a
  // run of five; written as it is, it does not.
  struct Case {
    platform::json::Style style;
    const char* want;
  };
  for (const Case& c : {Case{platform::json::Style::Compact, "a&bcdef.ghijkl.mnopqr"},
                        Case{platform::json::Style::CompactHtml, "a&[REDACTED]"}}) {
    platform::json::Value message = platform::json::Value::string("a&bcdef.ghijkl.mnopqr");
    redactWritten(message, "", c.style);
    EXPECT_EQ(message.text(), c.want);
  }
}

// What a string shows once redacted as written in `style`, by definition:
// itself when its written text holds nothing to redact, else that text
// redacted and read back, or nothing of it when that no longer reads as a
// string.
std::string redactedAsWritten(const std::string& text, const std::string& credential,
                              platform::json::Style style) {
  std::string written = platform::json::write(platform::json::Value::string(text), style);
  std::string inside = written.substr(1, written.size() - 2);
  std::string redacted = redactLine(inside, credential);
  if (redacted == inside) return text;
  platform::json::Value back;
  platform::json::ReadError err;
  if (!platform::json::decode("\"" + redacted + "\"", back, &err)) return "[REDACTED]";
  return std::string(back.text());
}

// Most strings are judged without being written; every piece that the writer
// escapes, replaces or keeps, next to runs that a token or a key is made of,
// must come out as the written text's redaction does.
TEST(RedactWritten, JudgesEachStringAsWritten) {
  const std::vector<std::string> pieces = {
      "a", "bcde", "vwxyz", "abcdef", ".", "ghijkl.mnopqr.", ".stuvwx.yzabcd", "&", "<", "\n", "\"", "\\", "\x01", "\xe2\x80\xa8", "\xff", "\xc3\xa9",
      "vel_7_" + keyBody(), "abcde.fghij.klmno",
  };
  // The last is spelled by the letters of an escape and the text after it.
  const std::vector<std::string> credentials = {"", "abcde.fghij.klmno", "0026abcd"};
  for (const std::string& a : pieces) {
    for (const std::string& b : pieces) {
      for (const std::string& c : pieces) {
        const std::string text = a + b + c;
        for (const std::string& credential : credentials) {
          for (platform::json::Style style :
               {platform::json::Style::Compact, platform::json::Style::CompactHtml, platform::json::Style::IndentedHtml}) {
            platform::json::Value value = platform::json::Value::string(text);
            redactWritten(value, credential, style);
            ASSERT_EQ(value.text(), redactedAsWritten(text, credential, style))
                << platform::json::write(platform::json::Value::string(text), platform::json::Style::Compact)
                << " credential " << credential << " style " << int(style);
          }
        }
      }
    }
  }
}

TEST(ScrubSecret, EveryStringAndMemberNameOfADecodedValue) {
  const std::string secret = "abcde.fghij.klmno";
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"("abcde.fghij.klmno")", R"("[REDACTED]")"},
      {R"(["a\u0062cde.fghij.klmno-abcde.fghij.klmno",1,null])", R"(["[REDACTED]-[REDACTED]",1,null])"},
      {R"({"z":{"abcde.fghij.klmno":"abcde.fghij.klmn"},"a":"ok"})", R"({"a":"ok","z":{"[REDACTED]":"abcde.fghij.klmn"}})"},
      {R"({"b":[{"k":"\u0061bcde.fghij.klmno"}],"a":true})", R"({"a":true,"b":[{"k":"[REDACTED]"}]})"},
  };
  for (const Case& c : cases) {
    platform::json::Value value = decoded(c.in);
    EXPECT_TRUE(needsRedaction(value, secret)) << c.in;
    redactSecret(value, secret);
    EXPECT_EQ(platform::json::write(value, platform::json::Style::Compact), c.out) << c.in;
    EXPECT_FALSE(needsRedaction(value, secret)) << c.in;
  }
  platform::json::Value clean = decoded(R"({"a":["abcde.fghij.klmn",5]})");
  EXPECT_FALSE(needsRedaction(clean, secret));
}

TEST(ScrubSecret, RenamedMembersKeepTheirRecordOrder) {
  platform::json::Value record = platform::json::Value::record();
  record.set("zz", platform::json::Value::string("s3cret-value"));
  record.set("s3cret-value", platform::json::Value::integer(1));
  redactSecret(record, "s3cret-value");
  EXPECT_EQ(platform::json::write(record, platform::json::Style::Compact), R"({"zz":"[REDACTED]","[REDACTED]":1})");
}
