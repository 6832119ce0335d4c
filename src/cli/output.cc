#include "cli/output.h"

#include <algorithm>
#include <deque>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/byte_scan.h"
#include "platform/csv.h"
#include "platform/json_writer.h"
#include "platform/tabwriter.h"

namespace {

// Writes are gathered and handed to the stream in pieces of this size.
constexpr std::size_t kChunk = 1 << 16;

}  // namespace

std::span<const platform::json::Value> outputRows(const platform::json::Value& result) {
  if (const platform::json::Value* rows = result.find("rows"); rows != nullptr && rows->isArray()) {
    return rows->items();
  }
  if (result.isArray()) return result.items();
  return {&result, 1};
}

namespace {

// The column name of a flat cell, made in `scratch` when it is spread.
std::string_view columnName(const FlatName& cell, std::string& scratch) {
  if (!cell.spread) return cell.name;
  scratch.assign("values.");
  scratch.append(cell.name);
  return scratch;
}

bool sameName(const FlatName& a, const FlatName& b) { return a.spread == b.spread && a.name == b.name; }

bool formulaStart(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

bool formulaLike(std::string_view text) {
  if (text.empty()) return false;
  char first = text[0];
  if (formulaStart(first) || first == '\t' || first == '\r' || first == '\n') return true;
  if (first != ' ' && first != '\xEF') return false;  // most texts: no leading space or mark
  std::size_t i = 0;
  for (;;) {
    if (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
      ++i;
    } else if (i < text.size() && text[i] == '\xEF' && text.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      i += 3;
    } else {
      break;
    }
  }
  return i < text.size() && formulaStart(text[i]);
}

bool isControl(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 32 || u == 127;
}

bool holdsControl(std::string_view text) {
  return platform::bytes::any(
      text, [](platform::bytes::Block b) { return ((b >= 0) & (b < ' ')) | (b == 127); },
      [](unsigned char c) { return isControl(static_cast<char>(c)); });
}

// Texts made for cells, copied into large blocks, where views of them stay
// valid while more are kept: one allocation for many cells, not one each.
// Once a row's texts are written, `reuse` gives their room to the next row's.
class MadeTexts {
 public:
  std::string_view keep(std::string_view text) {
    while (block_ < blocks_.size() && blocks_[block_].size - used_ < text.size()) {
      ++block_;
      used_ = 0;
    }
    if (block_ == blocks_.size()) {
      std::size_t size = std::max(kBlock, text.size());
      blocks_.push_back({std::unique_ptr<char[]>(new char[size]), size});
      used_ = 0;
    }
    char* at = blocks_[block_].bytes.get() + used_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }
  void reuse() {
    block_ = 0;
    used_ = 0;
  }
  // Room to make a text in before it is kept; emptied on each call.
  std::string& scratch() {
    scratch_.clear();
    return scratch_;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t block_ = 0;  // the block being filled, and how much of it is
  std::size_t used_ = 0;
  std::string scratch_;
};

// The cell text of `value`: the value's own text where it has one, else a
// text made and kept in `made`, which must outlive the view.
std::string_view cellText(const platform::json::Value* value, MadeTexts& made) {
  if (value == nullptr || value->isNull()) return {};
  if (value->isString() || value->isNumber()) return value->text();
  if (value->isBool()) return value->isTrue() ? "true" : "false";
  std::string& written = made.scratch();
  platform::json::write(*value, written, platform::json::Style::CompactHtml);
  return made.keep(written);
}

}  // namespace

void flatten(const platform::json::Value& row, FlatRow& flat) {
  flat.clear();
  if (!row.isObject()) {
    flat.add(false, "value", &row);
    return;
  }
  for (const platform::json::Member& m : row.members()) {
    if (m.first == "values" && m.second.isObject()) {
      for (const platform::json::Member& inner : m.second.members()) flat.add(true, inner.first, &inner.second);
    } else {
      flat.add(false, m.first, &m.second);
    }
  }
}

void TextRowSpreader::spread(const platform::json::TextValue& row, TextFlatRow& flat) {
  flat.clear();
  std::swap(made_, madeBefore_);
  made_.clear();
  if (!row.isObject()) {
    flat.add(false, "value", row);
    return;
  }
  members(row, top_);
  auto spreads = [](const Named& m) { return m.shown == "values" && m.value.isObject(); };
  // The nested members come first: a member named "values.<name>" sorts
  // after "values", so in the decoded row it is the one its column keeps.
  for (const Named& m : top_) {
    if (!spreads(m)) continue;
    members(m.value, inner_);
    for (const Named& inner : inner_) flat.add(true, inner.shown, inner.value);
  }
  for (const Named& m : top_) {
    if (!spreads(m)) flat.add(false, m.shown, m.value);
  }
}

void TextRowSpreader::members(const platform::json::TextValue& object, std::vector<Named>& out) {
  out.clear();
  bool renamed = false;
  platform::json::Elements all(object);
  platform::json::TextValue value;
  std::string_view raw;
  while (all.next(value, &raw)) {
    std::string_view name = platform::json::stringText(raw, scratch_);
    if (name.data() != raw.data()) name = made_.emplace_back(scratch_);
    std::string_view shown = name;
    if (rewrite_ != nullptr && (*rewrite_)(name, rewritten_)) {
      shown = made_.emplace_back(rewritten_);
      renamed = true;
    }
    out.push_back({name, shown, value});
  }
  if (!renamed) return;  // names are unique, and a row's columns do not depend on their order
  // Redaction rebuilds the object member by member in the order of the
  // decoded names: of names it makes alike, the last one's value stays.
  std::sort(out.begin(), out.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
  std::stable_sort(out.begin(), out.end(), [](const Named& a, const Named& b) { return a.shown < b.shown; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i + 1 < out.size() && out[i + 1].shown == out[i].shown) continue;
    out[kept++] = out[i];
  }
  out.resize(kept);
}

void Columns::order() {
  // Columns are numbered in order of first appearance while the rows are
  // added, and by name from here on.
  std::vector<std::size_t> order(names_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names_[a] < names_[b]; });
  std::vector<std::string> sorted;
  for (std::size_t i = 0; i < order.size(); ++i) {
    column_.find(names_[order[i]])->second = i;
    sorted.push_back(std::move(names_[order[i]]));
  }
  names_ = std::move(sorted);
  previous_.clear();
}

std::span<const std::size_t> Columns::place(std::span<const FlatName> row) {
  placed_.clear();
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i < previous_.size() && sameName(row[i], previous_[i])) {
      placed_.push_back(previousPlaced_[i]);
      continue;
    }
    std::string_view name = columnName(row[i], scratch_);
    auto it = column_.find(name);
    if (it == column_.end()) {
      it = column_.emplace(std::string(name), names_.size()).first;
      names_.emplace_back(name);
    }
    placed_.push_back(it->second);
  }
  previous_.assign(row.begin(), row.end());
  std::swap(previousPlaced_, placed_);
  return previousPlaced_;
}

std::string cell(const platform::json::Value* value) {
  MadeTexts made;
  return std::string(cellText(value, made));
}

std::string csvSafe(std::string_view text) {
  std::string out;
  if (formulaLike(text)) out += '\'';
  out += text;
  return out;
}

std::string terminalSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (isControl(c)) c = ' ';
  }
  return out;
}

namespace {

// Where the grid writers take their rows from: each row spread into
// columns, and the text of a cell.
class ValueRows {
 public:
  using Cell = const platform::json::Value*;
  explicit ValueRows(std::span<const platform::json::Value> rows) : rows_(rows) {}
  template <class Visit>
  void each(const Visit& visit) {
    for (const platform::json::Value& row : rows_) {
      flatten(row, flat_);
      visit(flat_);
    }
  }
  std::string_view text(Cell value, MadeTexts& made) { return cellText(value, made); }

 private:
  std::span<const platform::json::Value> rows_;
  FlatRow flat_;
};

// The rows of data kept as text, as `outputRows` finds them: the elements of
// the data's "rows" array, or of the data when it is an array, or else the
// data itself (null when there is none) as the one row.
class TextRows {
 public:
  using Cell = platform::json::TextValue;
  explicit TextRows(const AnswerText& data)
      : redact_([&data](std::string_view text, std::string& changed) { return data.redacted(text, changed); }),
        rewrite_(data.secret.empty() ? nullptr : &redact_),
        result_(data.data()),
        rows_(result_.find("rows")),
        spreader_(rewrite_) {
    if (!rows_.isArray()) rows_ = result_;
  }
  // The rewrite points at the redaction this one holds.
  TextRows(const TextRows&) = delete;
  TextRows& operator=(const TextRows&) = delete;
  const platform::json::Rewrite* rewrite() const { return rewrite_; }
  // The array of rows, or no value when the data is its one row.
  platform::json::TextValue list() const { return rows_.isArray() ? rows_ : platform::json::TextValue(); }
  const platform::json::TextValue& result() const { return result_; }

  template <class Visit>
  void each(const Visit& visit) {
    if (!rows_.isArray()) {
      spreader_.spread(result_, flat_);
      visit(flat_);
      return;
    }
    platform::json::Elements all(rows_);
    platform::json::TextValue row;
    while (all.next(row)) {
      spreader_.spread(row, flat_);
      visit(flat_);
    }
  }

  // As `cellText` gives it of the cell decoded and redacted.
  std::string_view text(const Cell& value, MadeTexts& made) {
    switch (value.kind()) {
      case platform::json::Kind::Null: return {};
      case platform::json::Kind::Bool:
      case platform::json::Kind::Number: return value.raw();
      case platform::json::Kind::String: {
        std::string_view raw = value.raw();
        raw = raw.substr(1, raw.size() - 2);
        std::string_view text = platform::json::stringText(raw, made.scratch());
        if (rewrite_ != nullptr && (*rewrite_)(text, rewritten_)) return made.keep(rewritten_);
        return text.data() == raw.data() ? text : made.keep(text);
      }
      default: {
        std::string& written = made.scratch();
        platform::json::write(value, written, platform::json::Style::CompactHtml, rewrite_);
        return made.keep(written);
      }
    }
  }

 private:
  const platform::json::Rewrite redact_;
  const platform::json::Rewrite* rewrite_;
  platform::json::TextValue result_;
  platform::json::TextValue rows_;
  TextRowSpreader spreader_;
  TextFlatRow flat_;
  std::string rewritten_;
};

// The cells of a row in the order of the columns, none where it has no such
// member.
template <class Cell>
void placeCells(Columns& columns, const FlatRowOf<Cell>& flat, std::vector<Cell>& cells) {
  std::span<const std::size_t> placed = columns.place(flat.names);
  cells.assign(columns.names().size(), Cell());
  for (std::size_t i = 0; i < placed.size(); ++i) cells[placed[i]] = flat.cells[i];
}

// The columns of all `rows`, read in a first pass that counts them too.
template <class Rows>
Columns columnsOf(Rows& rows, std::size_t& count) {
  Columns columns;
  count = 0;
  rows.each([&](const auto& flat) {
    columns.add(flat.names);
    ++count;
  });
  columns.order();
  return columns;
}

// Cells are written from the rows' own texts; only texts that must be made
// or changed are held, and only for one row.
template <class Rows>
bool writeCsvRows(platform::OutStream& out, Rows& rows) {
  std::size_t count = 0;
  Columns columns = columnsOf(rows, count);
  std::string buffer;
  MadeTexts made;
  std::vector<std::string_view> fields;
  std::vector<typename Rows::Cell> cells;
  auto safe = [&](std::string_view text) -> std::string_view {
    return formulaLike(text) ? made.keep(csvSafe(text)) : text;
  };
  for (const std::string& name : columns.names()) fields.push_back(safe(name));
  platform::appendCsvRecord(fields, buffer);
  bool written = true;
  rows.each([&](const auto& flat) {
    if (!written) return;
    fields.clear();
    made.reuse();
    placeCells(columns, flat, cells);
    for (const typename Rows::Cell& value : cells) fields.push_back(safe(rows.text(value, made)));
    platform::appendCsvRecord(fields, buffer);
    if (buffer.size() >= kChunk) {
      written = out.write(buffer);
      buffer.clear();
    }
  });
  return written && out.write(buffer);
}

template <class Rows>
bool writeTableRows(platform::OutStream& out, Rows& rows) {
  std::size_t count = 0;
  Columns columns = columnsOf(rows, count);
  MadeTexts made;
  auto safe = [&](std::string_view text) -> std::string_view {
    return holdsControl(text) ? made.keep(terminalSafe(text)) : text;
  };
  std::vector<platform::TabLine> lines;
  lines.reserve(count + 1);
  std::vector<typename Rows::Cell> cells;
  // Column names come from service data too, so they are made safe like cells.
  platform::TabLine& header = lines.emplace_back();
  for (const std::string& name : columns.names()) header.push_back(safe(name));
  rows.each([&](const auto& flat) {
    platform::TabLine& line = lines.emplace_back();
    line.reserve(columns.names().size());
    placeCells(columns, flat, cells);
    for (const typename Rows::Cell& value : cells) line.push_back(safe(rows.text(value, made)));
  });
  std::string buffer;
  return platform::writeAligned(lines, [&](std::string_view piece) {
    buffer += piece;
    if (buffer.size() < kChunk) return true;
    bool written = out.write(buffer);
    buffer.clear();
    return written;
  }) && out.write(buffer);
}

}  // namespace

bool writeCsv(platform::OutStream& out, std::span<const platform::json::Value> rows) {
  ValueRows source(rows);
  return writeCsvRows(out, source);
}

bool writeTable(platform::OutStream& out, std::span<const platform::json::Value> rows) {
  ValueRows source(rows);
  return writeTableRows(out, source);
}

bool writeCsv(platform::OutStream& out, const AnswerText& data) {
  TextRows source(data);
  return writeCsvRows(out, source);
}

bool writeTable(platform::OutStream& out, const AnswerText& data) {
  TextRows source(data);
  return writeTableRows(out, source);
}

bool writeNdjson(platform::OutStream& out, std::span<const platform::json::Value> rows) {
  return platform::json::writeLines(rows, platform::json::Style::CompactHtml,
                                    [&out](std::string_view piece) { return out.write(piece); });
}

bool writeNdjson(platform::OutStream& out, const AnswerText& data) {
  const TextRows rows(data);
  const platform::json::Emit emit = [&out](std::string_view piece) { return out.write(piece); };
  if (platform::json::TextValue list = rows.list()) {
    return platform::json::writeLines(list, platform::json::Style::CompactHtml, emit, rows.rewrite());
  }
  // A result that is no listing is its one row; no data at all is a null one.
  if (!rows.result()) return out.write("null\n");
  return platform::json::write(rows.result(), platform::json::Style::CompactHtml, emit, rows.rewrite()) &&
         out.write("\n");
}
