#include "system/answer_reader.h"

#include <algorithm>
#include <utility>

#include "platform/json_reader.h"
#include "platform/json_writer.h"
#include "system/redact.h"

namespace {

// The levels above a row: the answer, its data and the rows array.
constexpr int kRowLevel = 3;
// Held rows are gathered in blocks of this size, so that no growing buffer
// is ever copied whole.
constexpr std::size_t kBlockBytes = 1 << 20;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte that may stand in a number, true, false or null, or in what a
// reader refuses in their place; anything else ends one.
bool isScalarByte(char c) {
  return !isSpace(c) && c != ',' && c != ':' && c != '[' && c != ']' && c != '{' && c != '}' && c != '"';
}

// How a row is read: at the depth it has in the answer.
platform::json::ReadOptions rowOptions() {
  platform::json::ReadOptions options;
  options.maxDepth -= kRowLevel;
  return options;
}

bool decodeRow(std::string_view text, platform::json::Value& row) {
  platform::json::ReadError err;
  return platform::json::decode(text, row, rowOptions(), &err);
}

// The reader's verdict on a row that is not kept, without building it.
bool checkRow(std::string_view text) {
  platform::json::ReadError err;
  return platform::json::check(text, rowOptions(), &err);
}

// The bytes of a row written compact, never more than a front end counts
// once the credential may have been taken out of its strings (which changes
// their length), so that every row it may show is kept.
std::size_t rowBytes(const platform::json::Value& row, const std::string& credential) {
  std::size_t size = platform::json::write(row, platform::json::Style::Compact).size();
  if (credential.empty() || !needsRedaction(row, credential)) return size;
  platform::json::Value redacted = row;
  redactSecret(redacted, credential);
  return std::min(size, platform::json::write(redacted, platform::json::Style::Compact).size());
}

}  // namespace

void HeldRows::add(std::string_view row) {
  if (blocks_.empty() || blocks_.back().size() + row.size() > blocks_.back().capacity()) {
    blocks_.emplace_back().reserve(std::max(kBlockBytes, row.size()));
    firstRows_.push_back(ends_.size());
  }
  blocks_.back().append(row);
  ends_.push_back(blocks_.back().size());
}

bool HeldRows::forEach(const std::function<bool(const platform::json::Value&)>& each) const {
  std::size_t row = 0;
  for (std::size_t block = 0; block < blocks_.size(); ++block) {
    std::size_t end = block + 1 < blocks_.size() ? firstRows_[block + 1] : ends_.size();
    for (std::size_t from = 0; row < end; from = ends_[row++]) {
      platform::json::Value value;
      // Every row held was read once already.
      decodeRow(std::string_view(blocks_[block]).substr(from, ends_[row] - from), value);
      if (escaped_) redactSecret(value, credential_);
      if (!each(value)) return false;
    }
  }
  return true;
}

std::optional<ReadAnswer> readAnswer(std::string body, const std::string& credential) {
  ReadAnswer answer;
  body = redactExact(std::move(body), credential);
  answer.escaped = decodedMayHoldSecret(body, credential);
  platform::json::ReadError err;
  if (!platform::json::decode(std::move(body), answer.value, &err)) return std::nullopt;
  return answer;
}

std::string StreamRedaction::feed(std::string_view piece) {
  held_.append(piece);
  if (credential_.empty()) return std::exchange(held_, std::string());
  // Passed on: every byte where no occurrence can begin that the next piece
  // would complete, and any occurrence that begins before them.
  std::size_t tail = credential_.size() - 1;
  std::size_t cut = held_.size() > tail ? held_.size() - tail : 0;
  for (std::size_t at = held_.find(credential_); at != std::string::npos && at < cut;
       at = held_.find(credential_, at + credential_.size())) {
    cut = std::max(cut, at + credential_.size());
  }
  std::string out = redactExact(held_.substr(0, cut), credential_);
  held_.erase(0, cut);
  return out;
}

std::string StreamRedaction::finish() { return redactExact(std::exchange(held_, std::string()), credential_); }

AnswerReader::AnswerReader(std::string credential, RowKeep keep)
    : credential_(credential), redaction_(std::move(credential)), keep_(keep) {
  escaped_ = decodedMayHoldSecret({}, credential_);
  if (keep_.holdRows) held_ = std::make_shared<HeldRows>();
}

void AnswerReader::feed(std::string_view piece) { scan(redaction_.feed(piece)); }

std::optional<ReadAnswer> AnswerReader::finish() {
  scan(redaction_.finish());
  if (malformed_ || inRows_) return std::nullopt;
  ReadAnswer answer;
  answer.escaped = escaped_;
  answer.rows = rows_;
  if (held_) {
    held_->credential_ = credential_;
    held_->escaped_ = escaped_;
    answer.rows.held = std::move(held_);
  }
  platform::json::ReadError err;
  if (!platform::json::decode(std::move(kept_), answer.value, &err)) return std::nullopt;
  return answer;
}

void AnswerReader::scan(std::string_view text) {
  if (!escaped_) escaped_ = decodedMayHoldSecret(text, credential_);
  for (std::size_t at = 0; at < text.size() && !malformed_;) {
    at = inRows_ ? rowsByte(text, at) : envelopeByte(text, at);
  }
}

// Outside the rows every byte is kept; the frames follow the answer's shape
// only as far as needed to find data.rows. What a reader refuses is refused
// when what is kept is decoded.
std::size_t AnswerReader::envelopeByte(std::string_view text, std::size_t at) {
  char c = text[at];
  if (lexeme_ == Lexeme::String) {
    kept_ += c;
    if (keyString_) keyText_ += c;
    if (escape_) {
      escape_ = false;
    } else if (c == '\\') {
      escape_ = true;
    } else if (c == '"') {
      lexeme_ = Lexeme::Between;
      if (keyString_) {
        endKey();
      } else {
        endValue();
      }
    }
    return at + 1;
  }
  if (lexeme_ == Lexeme::Scalar) {
    if (isScalarByte(c)) {
      kept_ += c;
      return at + 1;
    }
    lexeme_ = Lexeme::Between;
    endValue();
  }
  kept_ += c;
  if (isSpace(c) || frames_.empty()) {
    if (!isSpace(c) && frames_.empty()) startValue(c);
    return at + 1;
  }
  Frame& frame = frames_.back();
  switch (frame.expect) {
    case Expect::Key:
      if (c == '"') {
        lexeme_ = Lexeme::String;
        keyString_ = true;
        keyText_.assign(1, '"');
      } else if (c == '}') {
        frames_.pop_back();
        endValue();
      }
      break;
    case Expect::Colon:
      if (c == ':') frame.expect = Expect::Value;
      break;
    case Expect::Value:
      if (c == ']' && !frame.object) {
        frames_.pop_back();
        endValue();
      } else if (c == '[' && atRows()) {
        inRows_ = true;
        rowsAt_ = RowsAt::First;
        keptRows_ = 0;
        keptBytes_ = 0;
      } else {
        startValue(c);
      }
      break;
    case Expect::CommaOrEnd:
      if (c == ',') {
        frame.expect = frame.object ? Expect::Key : Expect::Value;
      } else if (c == '}' || c == ']') {
        frames_.pop_back();
        endValue();
      }
      break;
  }
  return at + 1;
}

void AnswerReader::startValue(char c) {
  if (c == '{' || c == '[') {
    // A container nested deeper than a reader takes is refused whatever
    // follows, and frames past it would only grow with the answer.
    if (frames_.size() > static_cast<std::size_t>(platform::json::ReadOptions{}.maxDepth)) malformed_ = true;
    bool object = c == '{';
    frames_.push_back(Frame{.object = object, .expect = object ? Expect::Key : Expect::Value, .key = {}, .sawKey = false});
  } else if (c == '"') {
    lexeme_ = Lexeme::String;
    keyString_ = false;
  } else {
    lexeme_ = Lexeme::Scalar;
  }
}

void AnswerReader::endValue() {
  if (!frames_.empty()) frames_.back().expect = Expect::CommaOrEnd;
}

// Only the names on the way to the rows are read; a reader refuses a name
// written twice, and so a second data or rows is refused here at once.
void AnswerReader::endKey() {
  keyString_ = false;
  Frame& frame = frames_.back();
  frame.expect = Expect::Colon;
  if (frames_.size() > 2 || (frames_.size() == 2 && frames_[0].key != "data")) return;
  platform::json::Value name;
  platform::json::ReadError err;
  frame.key = platform::json::decode(keyText_, name, &err) ? std::string(name.text()) : std::string();
  if (frame.key == (frames_.size() == 1 ? "data" : "rows")) {
    if (frame.sawKey) malformed_ = true;
    frame.sawKey = true;
  }
}

bool AnswerReader::atRows() const {
  return frames_.size() == 2 && frames_[0].object && frames_[0].key == "data" && frames_[1].object &&
         frames_[1].key == "rows";
}

// Between the rows: each row is read whole before it is checked; what
// separates them is checked here, for it is not kept.
std::size_t AnswerReader::rowsByte(std::string_view text, std::size_t at) {
  if (inRow_) return rowByte(text, at);
  char c = text[at];
  if (isSpace(c)) return at + 1;
  if (c == ',' && rowsAt_ == RowsAt::After) {
    rowsAt_ = RowsAt::Next;
  } else if (c == ']' && rowsAt_ != RowsAt::Next) {
    kept_ += ']';
    inRows_ = false;
    endValue();
  } else if (rowsAt_ != RowsAt::After && c != ',' && c != ':' && c != ']' && c != '}') {
    inRow_ = true;
    rowLexeme_ = c == '"' ? Lexeme::String : (c == '{' || c == '[') ? Lexeme::Between : Lexeme::Scalar;
    rowDepth_ = rowLexeme_ == Lexeme::Between ? 1 : 0;
    rowInString_ = rowLexeme_ == Lexeme::String;
    rowEscape_ = false;
    row_ += c;
  } else {
    malformed_ = true;
  }
  return at + 1;
}

// Within a row: a string, a container (counted by its brackets outside
// strings) or a scalar, which ends at the first byte that cannot be in it.
std::size_t AnswerReader::rowByte(std::string_view text, std::size_t at) {
  char c = text[at];
  if (rowLexeme_ == Lexeme::Scalar && !isScalarByte(c)) {
    endRow();
    return at;
  }
  row_ += c;
  if (rowInString_) {
    if (rowEscape_) {
      rowEscape_ = false;
    } else if (c == '\\') {
      rowEscape_ = true;
    } else if (c == '"') {
      rowInString_ = false;
      if (rowLexeme_ == Lexeme::String) endRow();
    }
  } else if (rowLexeme_ == Lexeme::Between) {
    if (c == '"') {
      rowInString_ = true;
    } else if (c == '{' || c == '[') {
      ++rowDepth_;
    } else if ((c == '}' || c == ']') && --rowDepth_ == 0) {
      endRow();
    }
  }
  return at + 1;
}

void AnswerReader::endRow() {
  inRow_ = false;
  rowsAt_ = RowsAt::After;
  std::size_t index = rows_.seen++;
  bool kept = index >= keep_.skip && (keptRows_ == 0 || keptBytes_ <= keep_.keepBytes);
  platform::json::Value row;
  if (kept ? !decodeRow(row_, row) : !checkRow(row_)) {
    malformed_ = true;
    return;
  }
  if (held_ && index >= keep_.skip) held_->add(row_);
  if (index < keep_.skip) {
    ++rows_.skipped;
  } else if (kept) {
    if (keptRows_ > 0) kept_ += ',';
    kept_ += row_;
    keptBytes_ += rowBytes(row, credential_) + (keptRows_ > 0 ? 1 : 0);
    ++keptRows_;
  } else {
    rows_.cut = true;
  }
  row_.clear();
}
