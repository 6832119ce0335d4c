#include "system/pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json_writer.h"
#include "system/flags.h"
#include "fake_exchange.h"
#include "json_support.h"

namespace {

std::string compact(const platform::json::Value& value) {
  return platform::json::write(value, platform::json::Style::Compact);
}

// A JSON text as the writer puts it, members in its order.
std::string written(const std::string& text) { return compact(decoded(text)); }

// A page of the listing as the service answers it.
std::string page(const std::string& rows, const std::string& next) {
  return R"({"success":true,"message":"ok","data":{"rows":)" + rows + R"(,"nextCursor":)" + next + "}}";
}

// A record listing sent through a fake exchange.
struct FakeListing {
  platform::Cancellation cancel;
  FakeExchange exchange;
  PreparedCall call;

  explicit FakeListing(bool all) {
    call.operation = findOperation("record list");
    call.input = {decoded(R"({"limit":2})"), "/open/v1/tables/7/records/query"};
    call.context.profile.baseUrl = "https://api.example.test";
    call.context.profile.tenant = "acme";
    call.context.credential = "credential-0123456789";
    call.context.timeout = std::chrono::seconds(30);
    call.context.cancel = &cancel;
    call.context.exchange = &exchange;
    call.all = all;
  }
  std::vector<std::string> sentBodies() const {
    std::vector<std::string> bodies;
    for (const platform::HttpRequest& sent : exchange.sent) bodies.push_back(written(sent.body.value_or("null")));
    return bodies;
  }
};

// --all follows each cursor with the caller's body, and joins the rows into
// the last page; without it only the first page is read.
TEST(Perform, FollowsTheCursorsAndJoinsThePages) {
  FakeListing listing(true);
  listing.exchange.answer(200, page(R"([{"n":1},{"n":2}])", R"("c1")"))
      .answer(200, page(R"([{"n":3}])", R"("c2")"))
      .answer(200, page(R"([{"n":4}])", "null"));
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  Response response =
      perform(listing.call, [&](std::size_t pages, std::size_t rows) { progress.emplace_back(pages, rows); });
  ASSERT_FALSE(response.failure) << response.failure->code;
  EXPECT_EQ(compact(response.data),
            written(R"({"rows":[{"n":1},{"n":2},{"n":3},{"n":4}],"nextCursor":null,"rowCount":4})"));
  EXPECT_EQ(listing.sentBodies(),
            (std::vector<std::string>{written(R"({"limit":2})"), written(R"({"limit":2,"cursor":"c1"})"),
                                      written(R"({"limit":2,"cursor":"c2"})")}));
  EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 3}, {3, 4}}));

  FakeListing one(false);
  one.exchange.answer(200, page(R"([{"n":1}])", R"("c1")"));
  Response first = perform(one.call);
  ASSERT_FALSE(first.failure);
  EXPECT_EQ(compact(first.data), written(R"({"rows":[{"n":1}],"nextCursor":"c1"})"));
  EXPECT_EQ(one.exchange.sent.size(), 1u);
}

// Each way a walk stops short: the failure it ends with and how many pages
// were asked for.
TEST(Perform, EndsAWalkThatGoesWrong) {
  struct Case {
    const char* name;
    std::vector<std::pair<long, std::string>> answers;
    std::string code;
    std::size_t sent;
  };
  const std::string failed = R"({"success":false,"code":"UPSTREAM_BUSY","message":"busy"})";
  const std::vector<Case> cases = {
      {"a cursor repeated", {{200, page("[1]", R"("c1")")}, {200, page("[2]", R"("c1")")}}, "INVALID_RESPONSE", 2},
      {"a cursor that is no string", {{200, page("[1]", "7")}}, "INVALID_RESPONSE", 1},
      {"a page without rows", {{200, page("[1]", R"("c1")")}, {200, page("{}", "null")}}, "INVALID_RESPONSE", 2},
      {"a first page without rows", {{200, page("null", R"("c1")")}}, "INVALID_RESPONSE", 1},
      {"a failure mid-walk", {{200, page("[1]", R"("c1")")}, {503, failed}}, "UPSTREAM_BUSY", 2},
      // The fake has no more answers: the third page gets none.
      {"no answer mid-walk", {{200, page("[1]", R"("c1")")}, {200, page("[2]", R"("c2")")}}, "NETWORK_ERROR", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeListing listing(true);
    for (const auto& [status, body] : c.answers) listing.exchange.answer(status, body);
    Response response = perform(listing.call);
    ASSERT_TRUE(response.failure);
    EXPECT_EQ(response.failure->code, c.code);
    EXPECT_EQ(listing.exchange.sent.size(), c.sent);
  }
}

// The row bound fails a walk that would pass it, or, for a watch that asks,
// ends it before that page with the cursor of the rest; a watch may also end
// the walk at any page.
TEST(Perform, StopsAtTheRowBoundOrWhereTheWatchSays) {
  std::string full = "[0";
  for (std::size_t i = 1; i < kMaxAllRows; ++i) full.append(",0");
  full.append("]");
  for (bool endAtBound : {false, true}) {
    SCOPED_TRACE(endAtBound);
    FakeListing listing(true);
    listing.exchange.answer(200, page(full, R"("c1")")).answer(200, page("[1]", "null"));
    PageWatch watch;
    watch.endAtBound = endAtBound;
    Response response = perform(listing.call, nullptr, watch);
    EXPECT_EQ(listing.exchange.sent.size(), 2u);
    if (!endAtBound) {
      ASSERT_TRUE(response.failure);
      EXPECT_EQ(response.failure->code, "QUOTA_EXCEEDED");
      continue;
    }
    ASSERT_FALSE(response.failure);
    EXPECT_EQ(response.data.find("rows")->items().size(), kMaxAllRows);
    EXPECT_EQ(compact(*response.data.find("nextCursor")), R"("c1")");
  }

  FakeListing watched(true);
  watched.exchange.answer(200, page("[1]", R"("c1")")).answer(200, page("[2]", R"("c2")"));
  std::vector<std::string> cursors;
  PageWatch watch;
  watch.onPage = [&](const PageRead& read) {
    cursors.push_back(compact(read.fetchedBy));
    return cursors.size() < 2;
  };
  Response response = perform(watched.call, nullptr, watch);
  ASSERT_FALSE(response.failure);
  EXPECT_EQ(cursors, (std::vector<std::string>{"null", R"("c1")"}));
  EXPECT_EQ(compact(response.data), written(R"({"rows":[1,2],"nextCursor":"c2","rowCount":2})"));
  EXPECT_EQ(watched.exchange.sent.size(), 2u);
}

}  // namespace
