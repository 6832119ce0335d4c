#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"

// An exchange without sockets: it keeps every request it is sent and answers
// with the responses it was given, in order, and with no answer once they run
// out. A body goes to the request's sink when it has one, as the network
// exchange hands it over.
struct FakeExchange : platform::HttpExchange {
  mutable std::vector<platform::HttpRequest> sent;
  mutable std::deque<platform::HttpResponse> answers;

  // A complete answer with this status and body, and the headers given.
  FakeExchange& answer(long status, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
    platform::HttpResponse response;
    response.outcome = platform::HttpOutcome::Response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    answers.push_back(std::move(response));
    return *this;
  }
  // No answer, for this reason.
  FakeExchange& noAnswer(platform::HttpOutcome outcome, platform::HttpFailure failure) {
    platform::HttpResponse response;
    response.outcome = outcome;
    response.failure = failure;
    answers.push_back(std::move(response));
    return *this;
  }

  platform::HttpResponse perform(const platform::HttpRequest& request, const platform::Cancellation&) const override {
    sent.push_back(request);
    if (answers.empty()) return platform::HttpResponse{};
    platform::HttpResponse response = std::move(answers.front());
    answers.pop_front();
    if (request.bodySink && response.outcome == platform::HttpOutcome::Response) {
      request.bodySink(response.body);
      response.body.clear();
    }
    return response;
  }
};
