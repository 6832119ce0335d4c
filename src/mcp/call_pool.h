#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mcp/server.h"
#include "platform/cancellation.h"

// The threads that run tool calls side by side: at most `workers` at once,
// each with a cancellation source of its own; the calls beyond them wait in
// the order they came. Calls are named by the key of their request id, so
// that a cancellation finds its call in constant time.
class CallPool {
 public:
  // Runs one call and writes its answer; false once the output is gone.
  using Answer = std::function<bool(const PendingCall&, const platform::Cancellation&)>;
  // `onBroken` is told, once, that an answer could not be written.
  CallPool(std::size_t workers, Answer answer, std::function<void()> onBroken);
  // Stops, unless the calls were let finish.
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  // Queues a call of `bytes` of input; never blocks (see `waitForRoom`).
  void admit(PendingCall call, std::string key, std::size_t bytes);
  // Waits while the waiting calls fill their bound, so that the input behind
  // them stays in the pipe; returns at once once the pool has stopped.
  void waitForRoom();
  // Cancels the running calls with `key`, or, when none runs, drops the
  // waiting ones, which are then never answered; true when any had it.
  bool cancel(const std::string& key);
  // Runs `run` on this thread with a source of its own, which `cancel(key)`
  // reaches as it reaches a worker's call.
  platform::json::Value runHere(const std::string& key,
                                const std::function<platform::json::Value(const platform::Cancellation&)>& run);
  // Lets the waiting and running calls finish and be answered, then ends the
  // workers.
  void finish();
  // Cancels the running calls, drops the waiting ones and ends the workers.
  void stop();

 private:
  // The sources of the calls running, by key; each lives on its runner's stack.
  using Running = std::unordered_multimap<std::string, platform::CancellationSource*>;

  struct Waiting {
    PendingCall call;
    std::string key;
    std::size_t bytes = 0;
  };

  void work();
  bool full() const;
  // Under the lock: what `stop` does but the join; true when it stopped now.
  bool halt();

  Answer answer_;
  std::function<void()> onBroken_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a call waits, or the pool finishes or stops
  std::condition_variable room_;   // a waiting call was taken or dropped, or the pool stopped
  std::list<Waiting> waiting_;
  std::unordered_multimap<std::string, std::list<Waiting>::iterator> waitingByKey_;
  std::size_t waitingBytes_ = 0;
  Running running_;
  bool finishing_ = false;
  bool stopped_ = false;
  std::vector<std::thread> workers_;
};
