#pragma once

#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/json_checked.h"
#include "platform/json_value.h"
#include "platform/json_writer.h"
#include "platform/stream.h"
#include "system/request.h"

// The rows that table, CSV and NDJSON print for a result.
std::span<const platform::json::Value> outputRows(const platform::json::Value& result);

// The name of a column a row is spread into: an object member's name, or,
// when `spread`, the name of a member of its nested "values" object, shown as
// "values.<name>"; any other row is the one column "value".
struct FlatName {
  bool spread;
  std::string_view name;
};

// A row spread into columns: its names and their cells, in step.
template <class Cell>
struct FlatRowOf {
  std::vector<FlatName> names;
  std::vector<Cell> cells;

  void clear() {
    names.clear();
    cells.clear();
  }
  void add(bool spread, std::string_view name, const Cell& cell) {
    names.push_back({spread, name});
    cells.push_back(cell);
  }
};

using FlatRow = FlatRowOf<const platform::json::Value*>;
// Fills `flat` (emptied first, its room kept for the next row).
void flatten(const platform::json::Value& row, FlatRow& flat);

// A row of a checked text spread as `flatten` spreads the row decoded, and
// redacted by `rewrite` when there is one, without decoding it: cells are
// values of the text, names views of it where they need no change.
using TextFlatRow = FlatRowOf<platform::json::TextValue>;
class TextRowSpreader {
 public:
  explicit TextRowSpreader(const platform::json::Rewrite* rewrite) : rewrite_(rewrite) {}
  // Fills `flat`; the names made for it stay valid until the call after next,
  // so that a row can be compared with the one before it.
  void spread(const platform::json::TextValue& row, TextFlatRow& flat);

 private:
  // A member as the decoded object holds it: its name decoded, and as shown.
  struct Named {
    std::string_view name;
    std::string_view shown;
    platform::json::TextValue value;
  };
  // The members of `object` as its decoded and redacted value holds them:
  // in the order of the text unless the rewrite changes a name.
  void members(const platform::json::TextValue& object, std::vector<Named>& out);

  const platform::json::Rewrite* rewrite_;
  std::vector<Named> top_, inner_;
  // Names made for this row and for the one before; a deque, so that views
  // of them stay valid as more are made.
  std::deque<std::string> made_, madeBefore_;
  std::string scratch_, rewritten_;
};

// The columns of a listing: the sorted union of its rows' flat names. Each
// row's names are added, then the columns are ordered, and then each row is
// placed in the same order again, so that no grid of the whole listing is held.
class Columns {
 public:
  void add(std::span<const FlatName> row) { place(row); }
  void order();
  const std::vector<std::string>& names() const { return names_; }
  // The column of each of `row`'s names; valid until the next call. Of names
  // shown alike, the last placed holds the column.
  std::span<const std::size_t> place(std::span<const FlatName> row);

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };

  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> column_;
  // The names of the row placed last, which the next row of a listing mostly
  // repeats in the same order, and their columns.
  std::vector<FlatName> previous_;
  std::vector<std::size_t> placed_, previousPlaced_;
  std::string scratch_;
};

std::string cell(const platform::json::Value* value);
std::string csvSafe(std::string_view text);
std::string terminalSafe(std::string_view text);

// Each returns false when a write to `out` failed.
bool writeCsv(platform::OutStream& out, std::span<const platform::json::Value> rows);
bool writeTable(platform::OutStream& out, std::span<const platform::json::Value> rows);
bool writeNdjson(platform::OutStream& out, std::span<const platform::json::Value> rows);
// The rows of data kept as text, as `outputRows` finds them, written from the
// text as the above write them from the data decoded.
bool writeCsv(platform::OutStream& out, const AnswerText& data);
bool writeTable(platform::OutStream& out, const AnswerText& data);
bool writeNdjson(platform::OutStream& out, const AnswerText& data);
