#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/json_value.h"
#include "platform/stream.h"
#include "system/request.h"

// The rows that table, CSV and NDJSON print for a result.
std::span<const platform::json::Value> outputRows(const platform::json::Value& result);

// A row spread into columns: object members by name, with a nested "values"
// object spread one level as "values.<name>"; any other row is one "value".
struct FlatCell {
  bool spread;  // the column is "values." followed by `name`
  std::string_view name;
  const platform::json::Value* value;
};
using FlatRow = std::vector<FlatCell>;
// Fills `flat` (emptied first, its room kept for the next row).
void flatten(const platform::json::Value& row, FlatRow& flat);

// The columns of a listing: the sorted union of its rows' flat names, and
// each row's cell values in that order (null where the row has no such
// member), made a row at a time so that no grid of the whole listing is held.
class Columns {
 public:
  explicit Columns(std::span<const platform::json::Value> rows);
  const std::vector<std::string>& names() const { return names_; }
  // The cells of `row`, one of the rows given; valid until the next call.
  std::span<const platform::json::Value* const> cells(const platform::json::Value& row);

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // Finds the column of each flat cell of `row`, adding names not seen yet.
  void place(const platform::json::Value& row);

  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> column_;
  // The row placed last, and the one before it, whose names a row of a
  // listing mostly repeats in the same order.
  FlatRow flat_, previous_;
  std::vector<std::size_t> placed_, previousPlaced_;
  std::vector<const platform::json::Value*> cells_;
  std::string scratch_;
};

std::string cell(const platform::json::Value* value);
std::string csvSafe(std::string_view text);
std::string terminalSafe(std::string_view text);

// Each returns false when a write to `out` failed.
bool writeCsv(platform::OutStream& out, std::span<const platform::json::Value> rows);
bool writeTable(platform::OutStream& out, std::span<const platform::json::Value> rows);
bool writeNdjson(platform::OutStream& out, std::span<const platform::json::Value> rows);
// The rows of data kept as text, as `outputRows` finds them, written from the text.
bool writeNdjson(platform::OutStream& out, const AnswerText& data);
