#include "mcp/call_pool.h"

#include <optional>

#include "mcp/queue_bounds.h"

CallPool::CallPool(std::size_t workers, Answer answer, std::function<void()> onBroken)
    : answer_(std::move(answer)), onBroken_(std::move(onBroken)) {
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

CallPool::~CallPool() { stop(); }

void CallPool::admit(PendingCall call, std::string key, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  waiting_.push_back(Waiting{std::move(call), key, bytes});
  waitingByKey_.emplace(std::move(key), std::prev(waiting_.end()));
  waitingBytes_ += bytes;
  ready_.notify_one();
}

// The same bounds as the input queue's: a client that sends calls faster than
// they run is held back by the pipe once as many wait as the queue holds.
bool CallPool::full() const {
  return !waiting_.empty() && (waiting_.size() >= kMaxQueuedMessages || waitingBytes_ >= kMaxQueuedBytes);
}

void CallPool::waitForRoom() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return stopped_ || !full(); });
}

bool CallPool::cancel(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto [runFirst, runLast] = running_.equal_range(key);
  if (runFirst != runLast) {
    for (auto it = runFirst; it != runLast; ++it) it->second->cancel();
    return true;
  }
  auto [first, last] = waitingByKey_.equal_range(key);
  if (first == last) return false;
  for (auto it = first; it != last; ++it) {
    waitingBytes_ -= it->second->bytes;
    waiting_.erase(it->second);
  }
  waitingByKey_.erase(first, last);
  room_.notify_one();
  return true;
}

platform::json::Value CallPool::runHere(
    const std::string& key, const std::function<platform::json::Value(const platform::Cancellation&)>& run) {
  platform::CancellationSource source;
  Running::iterator entry;
  {
    std::lock_guard lock(mutex_);
    entry = running_.emplace(key, &source);
  }
  struct Leave {
    CallPool& pool;
    Running::iterator entry;
    ~Leave() {
      std::lock_guard lock(pool.mutex_);
      pool.running_.erase(entry);
    }
  } leave{*this, entry};
  return run(source.handle());
}

void CallPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopped_ || finishing_ || !waiting_.empty(); });
    if (stopped_ || waiting_.empty()) return;
    Waiting taken = std::move(waiting_.front());
    auto [first, last] = waitingByKey_.equal_range(taken.key);
    for (auto it = first; it != last; ++it) {
      if (it->second == waiting_.begin()) {
        waitingByKey_.erase(it);
        break;
      }
    }
    waiting_.pop_front();
    waitingBytes_ -= taken.bytes;
    room_.notify_one();
    // The source lives on this thread's stack while the call runs; a
    // cancellation reaches it only through `running_`, under the lock.
    platform::CancellationSource source;
    std::optional<Running::iterator> entry;
    try {
      entry = running_.emplace(taken.key, &source);
    } catch (...) {
      // Out of memory: the call still runs, but no cancellation finds it.
    }
    lock.unlock();
    bool written = answer_(taken.call, source.handle());
    // The call's memory goes before the next one is taken.
    taken = Waiting();
    lock.lock();
    if (entry) running_.erase(*entry);
    if (!written && halt()) {
      lock.unlock();
      onBroken_();
      lock.lock();
    }
  }
}

bool CallPool::halt() {
  if (stopped_) return false;
  stopped_ = true;
  for (auto& [key, source] : running_) source->cancel();
  waiting_.clear();
  waitingByKey_.clear();
  waitingBytes_ = 0;
  ready_.notify_all();
  room_.notify_all();
  return true;
}

void CallPool::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    ready_.notify_all();
  }
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void CallPool::stop() {
  {
    std::lock_guard lock(mutex_);
    halt();
  }
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}
