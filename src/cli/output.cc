#include "cli/output.h"

#include <algorithm>
#include <deque>
#include <functional>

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
std::string_view columnName(const FlatCell& cell, std::string& scratch) {
  if (!cell.spread) return cell.name;
  scratch.assign("values.");
  scratch.append(cell.name);
  return scratch;
}

bool sameName(const FlatCell& a, const FlatCell& b) { return a.spread == b.spread && a.name == b.name; }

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

// The cell text of `value`: the value's own text where it has one, else a
// text made and kept in `made`, which must outlive the view.
std::string_view cellText(const platform::json::Value* value, std::deque<std::string>& made) {
  if (value == nullptr || value->isNull()) return {};
  if (value->isString() || value->isNumber()) return value->text();
  if (value->isBool()) return value->isTrue() ? "true" : "false";
  return made.emplace_back(platform::json::write(*value, platform::json::Style::CompactHtml));
}

}  // namespace

void flatten(const platform::json::Value& row, FlatRow& flat) {
  flat.clear();
  if (!row.isObject()) {
    flat.push_back({false, "value", &row});
    return;
  }
  for (const platform::json::Member& m : row.members()) {
    if (m.first == "values" && m.second.isObject()) {
      for (const platform::json::Member& inner : m.second.members()) flat.push_back({true, inner.first, &inner.second});
    } else {
      flat.push_back({false, m.first, &m.second});
    }
  }
}

Columns::Columns(std::span<const platform::json::Value> rows) {
  for (const platform::json::Value& row : rows) place(row);
  // Columns are numbered in order of first appearance while the rows are
  // read, and by name from here on.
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

void Columns::place(const platform::json::Value& row) {
  flatten(row, flat_);
  placed_.clear();
  for (std::size_t i = 0; i < flat_.size(); ++i) {
    if (i < previous_.size() && sameName(flat_[i], previous_[i])) {
      placed_.push_back(previousPlaced_[i]);
      continue;
    }
    std::string_view name = columnName(flat_[i], scratch_);
    auto it = column_.find(name);
    if (it == column_.end()) {
      it = column_.emplace(std::string(name), names_.size()).first;
      names_.emplace_back(name);
    }
    placed_.push_back(it->second);
  }
  std::swap(previous_, flat_);
  std::swap(previousPlaced_, placed_);
}

std::span<const platform::json::Value* const> Columns::cells(const platform::json::Value& row) {
  place(row);
  cells_.assign(names_.size(), nullptr);
  for (std::size_t i = 0; i < previous_.size(); ++i) cells_[previousPlaced_[i]] = previous_[i].value;
  return cells_;
}

std::string cell(const platform::json::Value* value) {
  std::deque<std::string> made;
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

// Cells are written from the values' own texts; only texts that must be made
// or changed are held, and only for one row.
bool writeCsv(platform::OutStream& out, std::span<const platform::json::Value> rows) {
  Columns columns(rows);
  std::string buffer;
  std::deque<std::string> made;
  std::vector<std::string_view> fields;
  auto safe = [&](std::string_view text) -> std::string_view {
    return formulaLike(text) ? std::string_view(made.emplace_back(csvSafe(text))) : text;
  };
  for (const std::string& name : columns.names()) fields.push_back(safe(name));
  platform::appendCsvRecord(fields, buffer);
  for (const platform::json::Value& row : rows) {
    fields.clear();
    made.clear();
    for (const platform::json::Value* value : columns.cells(row)) fields.push_back(safe(cellText(value, made)));
    platform::appendCsvRecord(fields, buffer);
    if (buffer.size() >= kChunk) {
      if (!out.write(buffer)) return false;
      buffer.clear();
    }
  }
  return out.write(buffer);
}

bool writeTable(platform::OutStream& out, std::span<const platform::json::Value> rows) {
  Columns columns(rows);
  std::deque<std::string> made;
  auto safe = [&](std::string_view text) -> std::string_view {
    return holdsControl(text) ? std::string_view(made.emplace_back(terminalSafe(text))) : text;
  };
  std::vector<platform::TabLine> lines;
  lines.reserve(rows.size() + 1);
  // Column names come from service data too, so they are made safe like cells.
  platform::TabLine& header = lines.emplace_back();
  for (const std::string& name : columns.names()) header.push_back(safe(name));
  for (const platform::json::Value& row : rows) {
    platform::TabLine& line = lines.emplace_back();
    line.reserve(columns.names().size());
    for (const platform::json::Value* value : columns.cells(row)) line.push_back(safe(cellText(value, made)));
  }
  std::string buffer;
  return platform::writeAligned(lines, [&](std::string_view piece) {
    buffer += piece;
    if (buffer.size() < kChunk) return true;
    bool written = out.write(buffer);
    buffer.clear();
    return written;
  }) && out.write(buffer);
}

bool writeNdjson(platform::OutStream& out, std::span<const platform::json::Value> rows) {
  return platform::json::writeLines(rows, platform::json::Style::CompactHtml,
                                    [&out](std::string_view piece) { return out.write(piece); });
}

bool writeNdjson(platform::OutStream& out, const AnswerText& data) {
  const platform::json::Rewrite redact = [&data](std::string_view text, std::string& changed) {
    return data.redacted(text, changed);
  };
  const platform::json::Rewrite* rewrite = data.secret.empty() ? nullptr : &redact;
  const platform::json::Emit emit = [&out](std::string_view piece) { return out.write(piece); };
  platform::json::TextValue result = data.data();
  platform::json::TextValue rows = result.find("rows");
  if (!rows.isArray()) rows = result;
  if (rows.isArray()) return platform::json::writeLines(rows, platform::json::Style::CompactHtml, emit, rewrite);
  // A result that is no listing is its one row; no data at all is a null one.
  if (!result) return out.write("null\n");
  return platform::json::write(result, platform::json::Style::CompactHtml, emit, rewrite) && out.write("\n");
}
