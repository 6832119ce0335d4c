// Following the continuations of listings cut at the result budget, through
// the server's own call path against a service held in memory: each call
// shows at least one row not shown before, the call that shows the last row
// hands out no cursor, and the walk shows every row once, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json_support.h"
#include "mcp/result_cut.h"
#include "mcp/server.h"
#include "platform/json_writer.h"
#include "platform/stream.h"
#include "system/answer_reader.h"

namespace {

constexpr long long kFirstId = 1900000000000000000;

std::string rowId(std::size_t n) { return std::to_string(kFirstId + static_cast<long long>(n)); }

std::string compactText(const platform::json::Value& value) {
  return platform::json::write(value, platform::json::Style::Compact);
}

// Row n, as compact JSON exactly `bytes` long when that is more than its bare form.
platform::json::Value row(std::size_t n, std::size_t bytes) {
  platform::json::Value values = platform::json::Value::object();
  values.set("f1", platform::json::Value::string("row " + std::to_string(n)));
  platform::json::Value r = platform::json::Value::object();
  r.set("id", platform::json::Value::string(rowId(n)));
  r.set("values", values);
  std::size_t bare = compactSize(r);
  if (bytes > bare) {
    values.set("f1", platform::json::Value::string("row " + std::to_string(n) + std::string(bytes - bare, 'x')));
    r.set("values", std::move(values));
  }
  return r;
}

// The service: rows of the given widths in pages of `pageRows`, answered as
// record pages (page n fetched by the cursor "p-n") with the walk over all
// pages the pipeline makes, or as numbered pages. A page is read as it
// arrives, as the pipeline reads it, when the call asks to keep only some of
// its rows and `streams` is set; else it is given whole.
class ListingService : public OperationRunner {
 public:
  ListingService(const std::vector<std::size_t>& widths, std::size_t pageRows) : pageRows_(pageRows) {
    for (std::size_t n = 0; n < widths.size(); ++n) rows_.push_back(row(n, widths[n]));
  }

  const std::vector<platform::json::Value>& rows() const { return rows_; }

  bool streams = false;

  CallOutcome run(const Operation& operation, ToolCall call, const platform::Cancellation&) override {
    CallOutcome outcome = answer(operation, call);
    if (streams && call.watch.keepRows && !call.controls.all) readAsItArrives(outcome.response, *call.watch.keepRows);
    return outcome;
  }

 private:
  CallOutcome answer(const Operation& operation, const ToolCall& call) const {
    CallOutcome outcome;
    if (operation.rules.pageDefaults) {
      const platform::json::Value* pageNo = call.body.find("pageNo");
      std::size_t number = pageNo != nullptr ? std::stoul(std::string(pageNo->text())) : 1;
      outcome.response.data = page(number);
      outcome.response.data.set("pageNo", platform::json::Value::integer(static_cast<long long>(number)));
      outcome.response.data.set("pageSize", platform::json::Value::integer(static_cast<long long>(pageRows_)));
      return outcome;
    }
    const platform::json::Value* cursor = call.body.find("cursor");
    std::size_t number = cursor != nullptr ? std::stoul(std::string(cursor->text()).substr(2)) : 1;
    outcome.response.data = cursorPage(number);
    if (call.controls.all) followPages(number, call.watch, outcome.response.data);
    return outcome;
  }

  // The answer's body in pieces of a few bytes through the reader.
  static void readAsItArrives(Response& response, RowKeep keep) {
    platform::json::Value body = decoded(R"({"success":true,"message":"ok"})");
    body.set("data", std::move(response.data));
    std::string text = compactText(body);
    AnswerReader reader("", keep);
    for (std::size_t at = 0; at < text.size(); at += 7) reader.feed(std::string_view(text).substr(at, 7));
    std::optional<ReadAnswer> read = reader.finish();
    ASSERT_TRUE(read);
    response.data = std::move(*read->value.find("data"));
    response.rowsRead = read->rows;
  }

  platform::json::Value page(std::size_t number) const {
    platform::json::Value list = platform::json::Value::array();
    for (std::size_t n = (number - 1) * pageRows_; n < std::min(number * pageRows_, rows_.size()); ++n) {
      list.push(rows_[n]);
    }
    platform::json::Value data = platform::json::Value::object();
    data.set("rows", std::move(list));
    data.set("total", platform::json::Value::integer(static_cast<long long>(rows_.size())));
    return data;
  }

  platform::json::Value cursorPage(std::size_t number) const {
    platform::json::Value data = page(number);
    bool last = number * pageRows_ >= rows_.size();
    data.set("nextCursor",
             last ? platform::json::Value() : platform::json::Value::string("p-" + std::to_string(number + 1)));
    return data;
  }

  // As the pipeline follows pages: the watch hears of each and may stop the
  // walk, and the last page read holds every row with their count.
  void followPages(std::size_t number, const PageWatch& watch, platform::json::Value& data) const {
    platform::json::Value all = *data.find("rows");
    bool readOn = watch.onPage(PageRead{platform::json::Value(), all});
    while (readOn && data.find("nextCursor")->isString()) {
      platform::json::Value fetchedBy = *data.find("nextCursor");
      data = cursorPage(++number);
      readOn = watch.onPage(PageRead{fetchedBy, *data.find("rows")});
      for (const platform::json::Value& r : data.find("rows")->items()) all.push(r);
    }
    data.set("rowCount", platform::json::Value::integer(static_cast<long long>(all.items().size())));
    data.set("rows", std::move(all));
  }

  std::vector<platform::json::Value> rows_;
  std::size_t pageRows_;
};

// Runs calls through the server as an agent host sends them, one at a time.
class Host : public CallScheduler {
 public:
  Host(ListingService& service, std::size_t maxBytes)
      : maxBytes_(maxBytes), server_(Scope{}, service, out_, log_, ResultBudget{maxBytes, {}}) {}

  void start(PendingCall call) override { server_.answerCall(call, platform::Cancellation()); }
  platform::json::Value runHere(const PendingCall& call) override {
    return server_.runCall(call, platform::Cancellation());
  }

  // The envelope a call shows, checked to keep within the budget.
  platform::json::Value call(const std::string& tool, const platform::json::Value& arguments) {
    platform::json::Value params = decoded(
        R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
        R"("io.modelcontextprotocol/clientCapabilities":{}}})");
    params.set("name", platform::json::Value::string(tool));
    params.set("arguments", arguments);
    platform::json::Value request = decoded(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})");
    request.set("params", std::move(params));
    out_.text.clear();
    server_.handleLine(compactText(request), *this);
    platform::json::Value answer = decoded(out_.text);
    const platform::json::Value& result = *answer.find("result");
    EXPECT_FALSE(result.has("isError")) << out_.text.substr(0, 600);
    std::string text(result.find("content")->items()[0].find("text")->text());
    EXPECT_LE(text.size(), maxBytes_);
    EXPECT_LE(compactSize(*result.find("structuredContent")), maxBytes_);
    return decoded(text);
  }

  const std::string& lastAnswer() const { return out_.text; }

 private:
  std::size_t maxBytes_;
  platform::StringOutStream out_;
  platform::StringOutStream log_;
  McpServer server_;
};

enum class Kind { CursorPages, AllPages, NumberedPages };

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::CursorPages: return "record_list pages";
    case Kind::AllPages: return "record_list all";
    case Kind::NumberedPages: return "member_list pages";
  }
  return "";
}

struct Walk {
  std::vector<std::string> ids;
  std::vector<std::string> answers;  // each call's answer as written
  std::size_t calls = 0;
};

// Checks what one call showed against the service's rows, from `first` on:
// the rows themselves, or one row cut where the note lists it; at least one;
// and no cursor from the call that shows the last of `through`. False when
// the walk went astray.
bool checkShown(const platform::json::Value& shown, const ListingService& service, std::size_t first,
                std::size_t through, const std::string& what) {
  std::span<const platform::json::Value> rows = shown.find("data")->find("rows")->items();
  const platform::json::Value* cut = shown.find("meta")->find("cut");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (first + i >= through || rows[i].find("id")->text() != rowId(first + i)) {
      ADD_FAILURE() << what << ": row " << rows[i].find("id")->text() << " shown again or out of order";
      return false;
    }
    if (compactText(rows[i]) == compactText(service.rows()[first + i])) continue;
    // A row wider than the budget is shown alone, cut where the note says.
    if (cut == nullptr) {
      ADD_FAILURE() << what << ": row " << first + i << " changed without a cut";
      return false;
    }
    EXPECT_EQ(rows.size(), 1u) << what;
    EXPECT_EQ(cut->find("leftOut")->items()[0].find("path")->text(), "data.rows[0].values.f1") << what;
  }
  if (first + rows.size() == through) {
    EXPECT_TRUE(cut == nullptr || !cut->has("cursor")) << what << ": the last row came with a cursor";
    const platform::json::Value* next = shown.find("data")->find("nextCursor");
    EXPECT_TRUE(next == nullptr || next->isNull()) << what;
  }
  return true;
}

// Follows one listing's cursors to its end, or gives up past `maxCalls`.
void follow(Host& host, const ListingService& service, const std::string& tool, const platform::json::Value& arguments,
            std::size_t through, std::size_t maxCalls, Walk& walk, const std::string& what) {
  platform::json::Value cursor;
  for (std::size_t calls = 0; calls < maxCalls; ++calls) {
    platform::json::Value args = arguments;
    if (cursor.isString()) args.set("cursor", cursor);
    platform::json::Value shown = host.call(tool, args);
    ++walk.calls;
    walk.answers.push_back(host.lastAnswer());
    const platform::json::Value& rows = *shown.find("data")->find("rows");
    if (rows.items().empty()) return;
    if (!checkShown(shown, service, walk.ids.size(), through, what + " call " + std::to_string(walk.calls))) return;
    for (const platform::json::Value& r : rows.items()) walk.ids.emplace_back(r.find("id")->text());
    const platform::json::Value* cut = shown.find("meta")->find("cut");
    const platform::json::Value* next = shown.find("data")->find("nextCursor");
    cursor = cut != nullptr && cut->has("cursor") ? *cut->find("cursor")
             : next != nullptr                    ? *next
                                                  : platform::json::Value();
    if (!cursor.isString()) return;
  }
  ADD_FAILURE() << what << ": the walk did not end within " << maxCalls << " calls";
}

// Every row of the service through the listing of `kind`, within `maxBytes`.
Walk walkAll(Kind kind, ListingService& service, std::size_t pageRows, std::size_t maxBytes,
             const std::string& what) {
  Host host(service, maxBytes);
  Walk walk;
  std::size_t total = service.rows().size();
  // Every call shows a new row, and a page's end may take one call more.
  std::size_t maxCalls = 2 * total + 2;
  auto size = platform::json::Value::integer(static_cast<long long>(pageRows));
  if (kind == Kind::NumberedPages) {
    for (std::size_t number = 1; number <= total / pageRows + 2 && walk.calls <= maxCalls; ++number) {
      platform::json::Value args = platform::json::Value::object();
      args.set("pageNo", platform::json::Value::integer(static_cast<long long>(number)));
      args.set("pageSize", size);
      std::size_t before = walk.ids.size();
      follow(host, service, "member_list", args, std::min(number * pageRows, total), maxCalls, walk, what);
      if (walk.ids.size() == before) break;
    }
    return walk;
  }
  platform::json::Value args = decoded(R"({"tableId":"1793000000000000001"})");
  if (kind == Kind::AllPages) {
    args.set("all", platform::json::Value::boolean(true));
  } else {
    args.set("limit", size);
  }
  follow(host, service, "record_list", args, total, maxCalls, walk, what);
  return walk;
}

TEST(ListingWalk, ShowsEveryRowOnceInOrderAndEndsWhateverTheRowsWidth) {
  constexpr std::size_t kRows = 11;
  constexpr std::size_t kPageRows = 4;
  struct Widths {
    const char* what;
    std::size_t eighths;  // every row's width, in eighths of the budget
    std::size_t wideAt;   // the one row twice the budget and more wide, or kRows for none
  };
  const Widths widths[] = {
      {"narrower than the budget", 1, kRows},
      {"as wide as the budget", 8, kRows},
      {"wider than the budget", 18, kRows},
      {"the last row wide", 1, kRows - 1},
      {"a wide row in the middle", 1, 5},
      {"a wide row ending a page", 1, kPageRows - 1},
  };
  std::vector<std::string> want;
  for (std::size_t n = 0; n < kRows; ++n) want.push_back(rowId(n));
  for (std::size_t maxBytes : {kMinResultBytes, std::size_t{5003}, kDefaultMaxResultBytes}) {
    for (const Widths& w : widths) {
      std::vector<std::size_t> sizes(kRows, maxBytes * w.eighths / 8);
      if (w.wideAt < kRows) sizes[w.wideAt] = maxBytes * 2 + 1000;
      ListingService service(sizes, kPageRows);
      for (Kind kind : {Kind::CursorPages, Kind::AllPages, Kind::NumberedPages}) {
        std::string what = std::string(kindName(kind)) + ", " + w.what + ", budget " + std::to_string(maxBytes);
        service.streams = false;
        Walk whole = walkAll(kind, service, kPageRows, maxBytes, what);
        EXPECT_EQ(whole.ids, want) << what;
        // Pages read as they arrive answer every call with the same bytes.
        service.streams = true;
        EXPECT_EQ(walkAll(kind, service, kPageRows, maxBytes, what + ", read as it arrives").answers, whole.answers)
            << what;
      }
    }
  }
}

}  // namespace
