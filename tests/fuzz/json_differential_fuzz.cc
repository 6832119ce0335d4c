// Reads arbitrary bytes with our JSON reader and with RapidJSON. Both accept
// or both refuse, and where both accept they hold the same document: the
// same members in the order our reader keeps them, the same decoded strings,
// the same number literals. Where our reader differs on purpose, the other
// reader is given the text with that difference made, or our reader is
// expected to refuse with the failure it chose. Our reader's check-only
// reading and its writer from the checked text are held to what it decodes,
// and so are the grid writers that write rows from a checked answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "cli/output.h"
#include "platform/json_checked.h"
#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "system/redact.h"

namespace {

using platform::json::Kind;
using platform::json::ReadFailure;
using platform::json::ReadOptions;
using platform::json::Style;

const std::string kReplacement = "\xEF\xBF\xBD";

// A document as the other reader read it, member names beside their values
// in the order of the text.
struct Node {
  Kind kind = Kind::Null;
  bool truth = false;
  std::string text;
  std::vector<std::string> names;
  std::vector<Node> items;
};

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the byte
// there starts none: no overlong forms, surrogates or code points past U+10FFFF.
std::size_t wellFormedLength(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t k) { return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0u; };
  auto within = [&](std::size_t k, unsigned low, unsigned high) { return byte(k) >= low && byte(k) <= high; };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    bool second = within(1, lead == 0xE0 ? 0xA0 : 0x80, lead == 0xED ? 0x9F : 0xBF);
    return second && within(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    bool second = within(1, lead == 0xF0 ? 0x90 : 0x80, lead == 0xF4 ? 0x8F : 0xBF);
    return second && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Our reader reads each byte that starts no UTF-8 sequence as U+FFFD, where
// the other reader refuses the text, so the other reader reads it replaced.
std::string withIllFormedBytesReplaced(std::string_view input) {
  std::string out;
  for (std::size_t at = 0; at < input.size();) {
    std::size_t n = wellFormedLength(input, at);
    out += n == 0 ? std::string_view(kReplacement) : input.substr(at, n);
    at += std::max<std::size_t>(n, 1);
  }
  return out;
}

// Our reader reads a lone surrogate escape as U+FFFD; the other reader writes
// a lone low one as the surrogate's own three bytes. The text it read had no
// ill-formed bytes, so these come from such escapes.
std::string asOurReaderDecodes(std::string_view s) {
  std::string out;
  for (std::size_t at = 0; at < s.size(); ++at) {
    const bool surrogate = static_cast<unsigned char>(s[at]) == 0xED && at + 2 < s.size() &&
                           static_cast<unsigned char>(s[at + 1]) >= 0xA0;
    if (surrogate) {
      out += kReplacement;
      at += 2;
    } else {
      out += s[at];
    }
  }
  return out;
}

// The length of the number literal at `at` as far as it is well formed.
std::size_t literalLength(std::string_view s, std::size_t at) {
  std::size_t i = at;
  auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  auto digits = [&] {
    while (digit(i)) ++i;
  };
  if (i < s.size() && s[i] == '-') ++i;
  digits();
  if (i < s.size() && s[i] == '.' && digit(i + 1)) {
    ++i;
    digits();
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t sign = i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-') ? 1 : 0;
    if (digit(i + 1 + sign)) {
      i += 1 + sign;
      digits();
    }
  }
  return i - at;
}

// Builds the other reader's document from its events.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  Builder(const rapidjson::MemoryStream& stream, const std::map<std::size_t, std::string>& bigNumbers)
      : stream_(stream), bigNumbers_(bigNumbers) {}

  bool Null() { return add(Node{}); }
  bool Bool(bool b) { return add(Node{.kind = Kind::Bool, .truth = b}); }
  // Numbers that it could not hold were replaced by 0 in its text: they are
  // known by where they start, just before where the stream now stands.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    auto big = bigNumbers_.find(stream_.Tell() - n);
    return add(Node{.kind = Kind::Number, .text = big != bigNumbers_.end() ? big->second : std::string(s, n)});
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return add(Node{.kind = Kind::String, .text = asOurReaderDecodes({s, n})});
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    open_.back().names.push_back(asOurReaderDecodes({s, n}));
    return true;
  }
  bool StartObject() { return open(Kind::Object); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Kind::Array); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  Node root;

 private:
  bool add(Node node) {
    if (open_.empty()) {
      root = std::move(node);
    } else {
      open_.back().items.push_back(std::move(node));
    }
    return true;
  }
  bool open(Kind kind) {
    open_.push_back(Node{.kind = kind});
    return true;
  }
  bool close() {
    Node done = std::move(open_.back());
    open_.pop_back();
    return add(std::move(done));
  }

  const rapidjson::MemoryStream& stream_;
  const std::map<std::size_t, std::string>& bigNumbers_;
  std::vector<Node> open_;
};

bool restIsWhiteSpace(std::string_view text, std::size_t at) {
  return text.find_first_not_of(" \t\n\r", at) == std::string_view::npos;
}

// The other reader's verdict on `input`, and its document when it accepts.
// What it refuses where our reader has its own rule is replaced in its text,
// one place at a time, and read again.
std::optional<Node> readByOther(std::string_view input) {
  constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag;
  std::string text = withIllFormedBytesReplaced(input);
  std::map<std::size_t, std::string> bigNumbers;
  for (;;) {
    rapidjson::MemoryStream stream(text.data(), text.size());
    Builder builder(stream, bigNumbers);
    rapidjson::Reader reader;
    rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
    if (result) {
      // It takes a NUL byte for the end of its text and stops after the
      // value, so the rest is looked at here.
      if (!restIsWhiteSpace(text, stream.Tell())) return std::nullopt;
      return std::move(builder.root);
    }
    const std::size_t at = result.Offset();
    if (result.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
      // A high surrogate escape without its low half: our reader's U+FFFD.
      text.replace(at, 6, "\\uFFFD");
    } else if (result.Code() == rapidjson::kParseErrorNumberTooBig) {
      // Our reader keeps any number literal as written.
      std::size_t n = literalLength(text, at);
      bigNumbers[at] = text.substr(at, n);
      text.replace(at, n, "0" + std::string(n - 1, ' '));
    } else {
      return std::nullopt;
    }
  }
}

// The first thing in reading order that our reader refuses on purpose where
// the other reader accepts: a repeated member name, unless the reader is
// lenient, and a value deeper than the limit.
std::optional<ReadFailure> refusedOnPurpose(const Node& node, int depth, const ReadOptions& options) {
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    if (node.kind == Kind::Object && options.strict && !seen.insert(node.names[i]).second)
      return ReadFailure::DuplicateName;
    if (depth + 1 > options.maxDepth) return ReadFailure::TooDeep;
    if (auto failure = refusedOnPurpose(node.items[i], depth + 1, options)) return failure;
  }
  return std::nullopt;
}

bool same(const platform::json::Value& ours, const Node& theirs, bool strict) {
  if (ours.kind() != theirs.kind) return false;
  switch (theirs.kind) {
    case Kind::Null: return true;
    case Kind::Bool: return ours.isTrue() == theirs.truth;
    case Kind::Number:
    case Kind::String: return ours.text() == theirs.text;
    case Kind::Array: {
      if (ours.items().size() != theirs.items.size()) return false;
      for (std::size_t i = 0; i < theirs.items.size(); ++i) {
        if (!same(ours.items()[i], theirs.items[i], strict)) return false;
      }
      return true;
    }
    case Kind::Object: {
      if (ours.keepsOrder() == strict || ours.members().size() != theirs.items.size()) return false;
      // The strict reader sorts members by name; the lenient one keeps the
      // order of the text.
      std::vector<std::size_t> order(theirs.items.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      auto byName = [&](std::size_t a, std::size_t b) { return theirs.names[a] < theirs.names[b]; };
      if (strict) std::sort(order.begin(), order.end(), byName);
      for (std::size_t i = 0; i < order.size(); ++i) {
        const platform::json::Member& member = ours.members()[i];
        if (member.first != theirs.names[order[i]]) return false;
        if (!same(member.second, theirs.items[order[i]], strict)) return false;
      }
      return true;
    }
  }
  return false;
}

[[noreturn]] void disagree(const char* entry, const ReadOptions& options, const char* what) {
  std::fprintf(stderr, "%s (%s, depth %d): %s\n", entry, options.strict ? "strict" : "lenient", options.maxDepth, what);
  std::abort();
}

void compare(std::string_view input, const std::optional<Node>& other, const ReadOptions& options) {
  std::optional<ReadFailure> onPurpose = other ? refusedOnPurpose(*other, 0, options) : std::nullopt;
  for (bool taken : {false, true}) {
    const char* entry = taken ? "decodeTaken" : "decode";
    platform::json::Value value;
    platform::json::ReadError err;
    bool read = taken ? platform::json::decodeTaken(std::string(input), value, options, &err)
                      : platform::json::decode(input, value, options, &err);
    if (!other) {
      if (read) disagree(entry, options, "read a text the other reader refuses");
    } else if (onPurpose) {
      if (read || err.kind != *onPurpose) disagree(entry, options, "did not refuse as it means to");
    } else if (!read) {
      std::fprintf(stderr, "failure %d at %zu\n", int(err.kind), err.offset);
      disagree(entry, options, "refused a text the other reader reads");
    } else if (!same(value, *other, options.strict)) {
      disagree(entry, options, "read another document than the other reader");
    }
  }
}

// A check gives decode's verdict and, on failure, decode's error, with and
// without an outline; a text it passes is written from the text, in every
// style, as the value decoded from it is written.
void compareCheck(std::string_view input, const ReadOptions& options) {
  platform::json::Value value;
  platform::json::ReadError decoded;
  const bool read = platform::json::decode(input, value, options, &decoded);
  platform::json::CheckedText text;
  for (bool outlined : {false, true}) {
    platform::json::ReadError checked;
    const bool passed = outlined ? platform::json::checkText(input, text, options, &checked)
                                 : platform::json::check(input, options, &checked);
    if (passed != read) disagree("check", options, "gave another verdict than decode");
    if (!read && (checked.kind != decoded.kind || checked.offset != decoded.offset)) {
      disagree("check", options, "failed otherwise than decode");
    }
  }
  if (!read) return;
  for (Style style : {Style::Compact, Style::CompactHtml, Style::IndentedHtml}) {
    std::string fromText;
    platform::json::write(platform::json::TextValue(text), fromText, style);
    if (fromText != platform::json::write(value, style)) {
      disagree("write of a checked text", options, "wrote otherwise than the decoded value is written");
    }
  }
}

// The input as the data of an answer kept as checked text is written as CSV
// and as a table byte for byte as the same data decoded, with and without a
// credential to redact from it; a one-letter credential makes member names
// that redaction makes alike.
void compareGrids(std::string_view input) {
  for (const std::string credential : {"", "a"}) {
    AnswerText answer;
    answer.body = "{\"data\":";
    answer.body.append(input);
    answer.body.append("}");
    answer.body = redactExact(std::move(answer.body), credential);
    platform::json::ReadError err;
    if (!platform::json::checkText(answer.body, answer.checked, ReadOptions{}, &err)) return;
    answer.secret = credential;
    platform::json::Value body;
    platform::json::decode(answer.body, body, ReadOptions{}, &err);
    if (!credential.empty()) redactSecret(body, credential);
    const platform::json::Value* found = body.find("data");
    const platform::json::Value data = found != nullptr ? *found : platform::json::Value();
    platform::StringOutStream fromText;
    platform::StringOutStream fromValues;
    writeCsv(fromText, answer);
    writeCsv(fromValues, outputRows(data));
    writeTable(fromText, answer);
    writeTable(fromValues, outputRows(data));
    if (fromText.text != fromValues.text) {
      disagree("grid writers of a checked text", ReadOptions{}, "wrote otherwise than from the decoded rows");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<Node> other = readByOther(input);
  for (const ReadOptions& options : {ReadOptions{}, ReadOptions{.strict = false, .maxDepth = 1000}}) {
    compare(input, other, options);
    compareCheck(input, options);
  }
  compareGrids(input);
  return 0;
}
