#include "system/request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_writer.h"
#include "system/credential_form.h"
#include "system/settings.h"
#include "fake_exchange.h"
#include "json_support.h"

namespace {

const std::string kCredential = "credential-0123456789";

// A call context whose exchange is a fake.
struct FakeService {
  platform::Cancellation cancel;
  FakeExchange exchange;
  CallContext context;

  FakeService() {
    context.profile.baseUrl = "https://api.example.test/base";
    context.profile.tenant = "acme";
    context.credential = kCredential;
    context.timeout = std::chrono::seconds(30);
    context.cancel = &cancel;
    context.exchange = &exchange;
  }
};

std::string compact(const platform::json::Value& value) {
  return platform::json::write(value, platform::json::Style::Compact);
}

std::vector<std::string> headersWith(std::vector<std::string> extra) {
  std::vector<std::string> headers = {
      "Authorization: Bearer " + kCredential,
      "Tenant-Code: acme",
      "Content-Type: application/json",
      "Accept: application/json",
      std::string("X-Velmora-Version: ") + kVersion,
  };
  headers.insert(headers.end(), extra.begin(), extra.end());
  return headers;
}

// What is sent: method, URL under the profile's base (under /agent/v1 for a
// user session), the credential, tenant, team and idempotency key headers,
// and the body as written (an empty object for a bare write, none for a read).
TEST(Request, BuildsTheExchangeFromTheCallAndTheProfile) {
  const platform::json::Value values = decoded(R"({"values":{"f1":"x"}})");
  struct Case {
    const char* name;
    const char* command;
    std::string path;
    const platform::json::Value* body;
    std::string key;
    bool session;
    std::string method;
    std::string url;
    std::optional<std::string> sentBody;
    std::vector<std::string> extraHeaders;
  };
  const Case cases[] = {
      {"write with a key", "record create", "/open/v1/tables/7/records", &values, "key-0123456789", false, "POST",
       "https://api.example.test/base/open/v1/tables/7/records", R"({"values":{"f1":"x"}})",
       {"Idempotency-Key: key-0123456789"}},
      {"bare write", "record list", "/open/v1/tables/7/records/query", nullptr, "", false, "POST",
       "https://api.example.test/base/open/v1/tables/7/records/query", "{}", {}},
      {"read", "key current", "/open/v1/keys/current", nullptr, "", false, "GET",
       "https://api.example.test/base/open/v1/keys/current", std::nullopt, {}},
      {"user session with a team", "record list", "/open/v1/tables/7/records/query", nullptr, "", true, "POST",
       "https://api.example.test/base/agent/v1/tables/7/records/query", "{}", {"X-Velmora-Team-Id: 42"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.exchange.answer(200, R"({"success":true,"message":"ok","data":{}})");
    // A team is sent only with a user session.
    service.context.profile.teamId = "42";
    if (c.session) service.context.profile.credentialType = std::string(kSessionType);
    Response response = request(ServiceCall{*findOperation(c.command), c.path, c.body, c.key}, service.context);
    EXPECT_FALSE(response.failure);
    ASSERT_EQ(service.exchange.sent.size(), 1u);
    const platform::HttpRequest& sent = service.exchange.sent[0];
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.url, c.url);
    EXPECT_EQ(sent.body, c.sentBody);
    EXPECT_EQ(sent.headers, headersWith(c.extraHeaders));
    EXPECT_GT(sent.deadline, std::chrono::steady_clock::now());
    EXPECT_EQ(sent.trace, nullptr);
  }
}

TEST(Request, RefusesKeyManagementToAUserSessionWithoutSending) {
  FakeService service;
  service.context.profile.credentialType = std::string(kSessionType);
  const Operation& current = *findOperation("key current");
  Response response = request(ServiceCall{current, current.path, nullptr, ""}, service.context);
  ASSERT_TRUE(response.failure);
  EXPECT_EQ(response.failure->code, "UNSUPPORTED_OPERATION");
  EXPECT_TRUE(service.exchange.sent.empty());
}

// Every way an exchange can end, mapped to its code, exit code, details and
// meta; the credential never comes back.
TEST(Request, MapsEachOutcomeToItsFailure) {
  using platform::HttpFailure;
  using platform::HttpOutcome;
  struct Case {
    const char* name;
    const char* command;
    std::function<void(FakeExchange&)> answer;
    std::string code;  // empty: success
    Exit exit;
    std::string details;  // compact JSON, empty for none
    std::string meta;     // compact JSON, empty for none
  };
  const std::string envelope404 =
      R"({"success":false,"code":"NOT_FOUND","message":"no )" + kCredential +
      R"(","data":{"requestId":"r-9","details":{"id":"5"}}})";
  const Case cases[] = {
      {"connection refused", "record get",
       [](FakeExchange& e) { e.noAnswer(HttpOutcome::NoResponse, HttpFailure::ConnectionRefused); }, "NETWORK_ERROR",
       Exit::Network, R"({"cause":"connection_refused","host":"api.example.test"})",
       R"({"operation":"records.get","cliVersion":")" + std::string(kVersion) + R"("})"},
      {"timed out write", "record create",
       [](FakeExchange& e) { e.noAnswer(HttpOutcome::TimedOut, HttpFailure::Timeout); }, "DEADLINE_EXCEEDED",
       Exit::Timeout,
       R"({"cause":"timeout","host":"api.example.test","outcome":"UNKNOWN","idempotencyKey":"key-0123456789"})", ""},
      {"cancelled read", "record get", [](FakeExchange& e) { e.noAnswer(HttpOutcome::Cancelled, HttpFailure::None); },
       "CANCELLED", Exit::Cancelled, "", ""},
      {"bad request", "record get", [](FakeExchange& e) { e.noAnswer(HttpOutcome::BadRequest, HttpFailure::None); },
       "INVALID_ARGUMENT", Exit::Argument, "", ""},
      {"body failed", "record get",
       [](FakeExchange& e) {
         e.answer(200, "", {{"x-request-id", "r-1"}});
         e.answers.back().outcome = HttpOutcome::BodyFailed;
       },
       "INVALID_RESPONSE", Exit::Network, "", ""},
      {"malformed answer", "record get", [](FakeExchange& e) { e.answer(200, "<html>"); }, "INVALID_RESPONSE",
       Exit::Network, "", ""},
      {"malformed answer with a status", "record get", [](FakeExchange& e) { e.answer(401, "[]"); },
       "INVALID_RESPONSE", Exit::Authentication, "", ""},
      {"refused with details", "record get",
       [&](FakeExchange& e) { e.answer(404, envelope404, {{"x-request-id", ""}}); }, "NOT_FOUND", Exit::Permission,
       R"({"id":"5"})", ""},
      {"refused without a code", "record get",
       [](FakeExchange& e) { e.answer(200, R"({"success":false,"message":"no"})"); }, "REMOTE_ERROR", Exit::Network,
       "", ""},
      {"partial keeps its exit", "record get",
       [](FakeExchange& e) { e.answer(409, R"({"success":false,"code":"PARTIAL_RESULT","message":"p"})"); },
       "PARTIAL_RESULT", Exit::Partial, "", ""},
      {"throttled", "record get",
       [](FakeExchange& e) {
         e.answer(429, R"({"success":false,"code":"RATE_LIMITED","message":"slow"})",
                  {{"x-request-id", "r-2"}, {"retry-after", "3"}});
       },
       "RATE_LIMITED", Exit::Quota, "",
       R"({"operation":"records.get","cliVersion":")" + std::string(kVersion) +
           R"(","requestId":"r-2","httpStatus":429,"retryAfter":"3"})"},
      {"success", "record get",
       [](FakeExchange& e) {
         e.answer(200, R"({"success":true,"message":"ok","data":{"echo":")" + kCredential + R"("}})",
                  {{"x-request-id", "r-3"}});
       },
       "", Exit::Success, "",
       R"({"operation":"records.get","cliVersion":")" + std::string(kVersion) +
           R"(","requestId":"r-3","httpStatus":200})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    c.answer(service.exchange);
    const Operation& operation = *findOperation(c.command);
    Response response = request(ServiceCall{operation, "/open/v1/x", nullptr, "key-0123456789"}, service.context);
    EXPECT_EQ(response.credential, kCredential);
    if (c.code.empty()) {
      ASSERT_FALSE(response.failure) << response.failure->code;
      EXPECT_EQ(compact(response.data).find(kCredential), std::string::npos);
    } else {
      ASSERT_TRUE(response.failure);
      EXPECT_EQ(response.failure->code, c.code);
      EXPECT_EQ(response.failure->exit, static_cast<int>(c.exit));
      EXPECT_EQ(response.failure->message.find(kCredential), std::string::npos);
      EXPECT_EQ(response.failure->details ? compact(*response.failure->details) : "",
                c.details.empty() ? "" : compact(decoded(c.details)));
    }
    if (!c.meta.empty()) {
      ASSERT_TRUE(response.meta);
      EXPECT_EQ(compact(*response.meta), compact(decoded(c.meta)));
    }
  }
}

// A listing read as it arrives reaches the answer through the body sink, and
// the rows kept are told.
TEST(Request, ReadsAListingThroughTheBodySink) {
  FakeService service;
  service.exchange.answer(200, R"({"success":true,"message":"ok","data":{"rows":[{"a":1},{"a":2},{"a":3}]}})");
  const Operation& list = *findOperation("record list");
  RowKeep keep;
  keep.skip = 1;
  ServiceCall call{list, "/open/v1/tables/7/records/query", nullptr, ""};
  call.keepRows = &keep;
  Response response = request(call, service.context);
  ASSERT_FALSE(response.failure);
  ASSERT_EQ(service.exchange.sent.size(), 1u);
  EXPECT_TRUE(service.exchange.sent[0].bodySink);
  ASSERT_TRUE(response.rowsRead);
  EXPECT_EQ(response.rowsRead->seen, 3u);
  EXPECT_EQ(response.rowsRead->skipped, 1u);
  EXPECT_EQ(compact(response.data), compact(decoded(R"({"rows":[{"a":2},{"a":3}]})")));
}

}  // namespace
