#include "mcp/call_pool.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Generous: only a pool that never gets there waits this long.
constexpr auto kPatience = 10s;

PendingCall callWithId(const std::string& id) {
  PendingCall call;
  call.message.method = "tools/call";
  call.message.id = platform::json::Value::string(id);
  return call;
}

// Calls that run until the test lets them go or they are cancelled; what each
// saw is recorded.
struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> running;
  std::set<std::string> released;
  std::size_t peak = 0;
  std::vector<std::string> answered;
  std::set<std::string> cancelled;
  std::set<std::string> failingWrites;
  int broken = 0;

  CallPool::Answer answerer() {
    return [this](const PendingCall& call, const platform::Cancellation& cancel) { return answer(call, cancel); };
  }

  void breaks() {
    std::lock_guard lock(mutex);
    ++broken;
    changed.notify_all();
  }

  bool answer(const PendingCall& call, const platform::Cancellation& cancel) {
    std::string id(call.message.id->text());
    std::unique_lock lock(mutex);
    running.insert(id);
    peak = std::max(peak, running.size());
    changed.notify_all();
    // Waits for its release, waking when its own cancellation fires.
    while (released.count(id) == 0 && !cancel.cancelled()) {
      lock.unlock();
      pollfd wake{cancel.fd(), POLLIN, 0};
      ::poll(&wake, 1, 20);
      lock.lock();
    }
    if (cancel.cancelled()) cancelled.insert(id);
    running.erase(id);
    answered.push_back(id);
    changed.notify_all();
    return failingWrites.count(id) == 0;
  }

  void release(const std::string& id) {
    std::lock_guard lock(mutex);
    released.insert(id);
  }

  // Waits until exactly these calls run.
  void awaitRunning(const std::set<std::string>& ids) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return running == ids; }));
  }

  void awaitBroken() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return broken > 0; }));
  }
};

TEST(CallPool, RunsAtMostItsWorkersAtOnceAndAnswersEveryCallOnce) {
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e"};
  for (std::size_t workers : {1u, 2u, 4u}) {
    SCOPED_TRACE(workers);
    Calls calls;
    CallPool pool(workers, calls.answerer(), [] {});
    for (const std::string& id : ids) pool.admit(callWithId(id), id, 10);
    // The first calls taken are the first that came.
    calls.awaitRunning(std::set<std::string>(ids.begin(), ids.begin() + static_cast<long>(workers)));
    for (const std::string& id : ids) calls.release(id);
    pool.finish();
    EXPECT_EQ(calls.peak, workers);
    std::multiset<std::string> answered(calls.answered.begin(), calls.answered.end());
    EXPECT_EQ(answered, std::multiset<std::string>(ids.begin(), ids.end()));
    // One worker answers them in the order they came.
    if (workers == 1) {
      EXPECT_EQ(calls.answered, ids);
    }
    EXPECT_TRUE(calls.cancelled.empty());
  }
}

TEST(CallPool, ACancellationEndsTheRunningCallsOfItsKeyOrDropsTheWaitingOnes) {
  Calls calls;
  CallPool pool(1, calls.answerer(), [] {});
  pool.admit(callWithId("run"), "run", 10);
  calls.awaitRunning({"run"});
  pool.admit(callWithId("wait"), "wait", 10);
  pool.admit(callWithId("wait"), "wait", 10);
  pool.admit(callWithId("kept"), "kept", 10);
  struct Case {
    std::string key;
    bool found;
  };
  for (const Case& c : std::vector<Case>{{"wait", true}, {"wait", false}, {"unknown", false}, {"run", true}}) {
    EXPECT_EQ(pool.cancel(c.key), c.found) << c.key;
  }
  calls.release("kept");
  pool.finish();
  EXPECT_EQ(calls.answered, (std::vector<std::string>{"run", "kept"}));
  EXPECT_EQ(calls.cancelled, (std::set<std::string>{"run"}));
}

TEST(CallPool, ACallRunHereIsCancelledByItsKeyLikeAWorkersCall) {
  Calls calls;
  CallPool pool(1, calls.answerer(), [] {});
  std::thread canceller([&] {
    calls.awaitRunning({"batched"});
    EXPECT_TRUE(pool.cancel("batched"));
  });
  platform::json::Value response = pool.runHere("batched", [&](const platform::Cancellation& cancel) {
    calls.answer(callWithId("batched"), cancel);
    return platform::json::Value::string("done");
  });
  canceller.join();
  EXPECT_EQ(response.text(), "done");
  EXPECT_EQ(calls.cancelled, (std::set<std::string>{"batched"}));
  EXPECT_FALSE(pool.cancel("batched"));
}

TEST(CallPool, AnAnswerThatCannotBeWrittenCancelsTheRunningCallsAndDropsTheWaitingOnes) {
  Calls calls;
  calls.failingWrites = {"fails"};
  CallPool pool(2, calls.answerer(), [&] { calls.breaks(); });
  pool.admit(callWithId("held"), "held", 10);
  pool.admit(callWithId("fails"), "fails", 10);
  calls.awaitRunning({"held", "fails"});
  pool.admit(callWithId("waits"), "waits", 10);
  calls.release("fails");
  calls.awaitBroken();
  pool.stop();
  EXPECT_EQ(calls.broken, 1);
  EXPECT_EQ(calls.cancelled, (std::set<std::string>{"held"}));
  EXPECT_EQ(std::set<std::string>(calls.answered.begin(), calls.answered.end()),
            (std::set<std::string>{"held", "fails"}));
  // A stopped pool takes nothing more and is not held up by a full queue.
  pool.admit(callWithId("late"), "late", 10);
  pool.waitForRoom();
  EXPECT_EQ(calls.answered.size(), 2u);
}

}  // namespace
