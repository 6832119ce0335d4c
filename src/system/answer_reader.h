#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_value.h"

// The service's answer read as it arrives, for a front end that shows only
// the first rows of a listing: the rows of data.rows are checked one by one,
// and only those it may show are kept, so that what a call holds does not
// grow with the answer. Everything else of the answer is kept as it came.
// Whatever part of an answer is malformed, it is malformed here as it is when
// read whole, and a valid one reads as the whole one with fewer rows.

// Which rows of a listing's answer are kept: those past the first `skip`,
// while the ones kept before them take at most `keepBytes` written compact.
// The first row past `skip` is always kept. With `holdRows`, every row past
// `skip` is also held as it came, for a result kept whole in a file.
struct RowKeep {
  std::size_t skip = 0;
  std::size_t keepBytes = std::numeric_limits<std::size_t>::max();
  bool holdRows = false;
};

// The rows of a listing's answer as they came, one after another: their
// bytes held once, each decoded only while it is used.
class HeldRows {
 public:
  void add(std::string_view row);
  std::size_t size() const { return ends_.size(); }
  // Each row in order, with the credential taken out of its strings as out
  // of the answer's; stops at the first `each` that answers false.
  bool forEach(const std::function<bool(const platform::json::Value&)>& each) const;

 private:
  friend class AnswerReader;
  std::vector<std::string> blocks_;
  std::vector<std::size_t> firstRows_;  // the index of each block's first row
  std::vector<std::size_t> ends_;       // where each row ends in its block
  std::string credential_;
  bool escaped_ = false;
};

// What became of the rows: how many the answer held, how many of its first
// ones were skipped, whether some after those were let go, and every one
// past those skipped when they were to be held.
struct RowsRead {
  std::size_t seen = 0;
  std::size_t skipped = 0;
  bool cut = false;
  std::shared_ptr<const HeldRows> held;
};

// An answer as read: its value, with the credential taken out of its bytes;
// `escaped` when a decoded string may still hold it (an escape, or a byte
// replaced by U+FFFD), so that the strings must be searched too.
struct ReadAnswer {
  platform::json::Value value;
  bool escaped = false;
  RowsRead rows;
};

// The whole body read at once; none when it is no JSON text.
std::optional<ReadAnswer> readAnswer(std::string body, const std::string& credential);

// The credential taken out of text that arrives in pieces, as redactExact
// takes it out of the whole: the bytes where it might begin wait for the next.
class StreamRedaction {
 public:
  explicit StreamRedaction(std::string credential) : credential_(std::move(credential)) {}
  // The redacted text that can be passed on after `piece`.
  std::string feed(std::string_view piece);
  // What was held back, at the end of the text.
  std::string finish();

 private:
  std::string credential_;
  std::string held_;
};

// Reads a body fed in pieces, keeping the rows `keep` names.
class AnswerReader {
 public:
  AnswerReader(std::string credential, RowKeep keep);
  void feed(std::string_view piece);
  // None when the body is no JSON text.
  std::optional<ReadAnswer> finish();

 private:
  enum class Expect : unsigned char { Value, Key, Colon, CommaOrEnd };
  enum class Lexeme : unsigned char { Between, String, Scalar };
  enum class RowsAt : unsigned char { First, Next, After };
  struct Frame {
    bool object = false;
    Expect expect = Expect::Value;
    std::string key;  // the member being read, at the levels that lead to the rows
    bool sawKey = false;
  };

  void scan(std::string_view text);
  std::size_t envelopeByte(std::string_view text, std::size_t at);
  void startValue(char c);
  void endValue();
  void endKey();
  bool atRows() const;
  std::size_t rowsByte(std::string_view text, std::size_t at);
  std::size_t rowByte(std::string_view text, std::size_t at);
  void endRow();

  std::string credential_;
  StreamRedaction redaction_;
  RowKeep keep_;
  bool escaped_ = false;
  bool malformed_ = false;
  // What the answer is without the rows let go: decoded at the end.
  std::string kept_;
  std::vector<Frame> frames_;
  Lexeme lexeme_ = Lexeme::Between;
  bool escape_ = false;
  bool keyString_ = false;
  std::string keyText_;
  // Inside data.rows: where between the rows, and the row being read.
  bool inRows_ = false;
  RowsAt rowsAt_ = RowsAt::First;
  bool inRow_ = false;
  Lexeme rowLexeme_ = Lexeme::Between;
  std::size_t rowDepth_ = 0;
  bool rowInString_ = false;
  bool rowEscape_ = false;
  std::string row_;
  RowsRead rows_;
  std::shared_ptr<HeldRows> held_;
  std::size_t keptRows_ = 0;
  std::size_t keptBytes_ = 0;
};
