#include "mcp/stdio_loop.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mcp/call_pool.h"
#include "mcp/queue_bounds.h"

namespace {

static_assert(kMaxMessageBytes <= kMaxQueuedBytes, "an empty queue must take any line");

// How a cancellation names a request. A string id and a number id with the
// same text name different requests, as their values differ.
std::string idKey(const platform::json::Value& id) { return std::string(id.isString() ? "s" : "n").append(id.text()); }

// The key of the request on `line` that a cancellation could drop while it
// waits: an object with a method and an id a request may carry.
std::optional<std::string> requestKey(std::string_view line) {
  Rpc<platform::json::Value> decoded = decodeLine(line);
  if (!decoded.ok()) return std::nullopt;
  const platform::json::Value& value = decoded.value();
  if (!value.isObject() || !value.has("method")) return std::nullopt;
  const platform::json::Value* id = value.find("id");
  if (id == nullptr || !validId(*id)) return std::nullopt;
  return idKey(*id);
}

// A line as read: its text, or the mark of one that outgrew the bound.
struct Incoming {
  std::string line;
  bool oversized = false;
  // Whether the line has been read for its request's id, and that id's key.
  bool looked = false;
  std::optional<std::string> key;

  static Incoming text(std::string line) {
    Incoming incoming;
    incoming.line = std::move(line);
    return incoming;
  }
  static Incoming outgrown() {
    Incoming incoming;
    incoming.oversized = true;
    return incoming;
  }
};

// The key of the request on `incoming`, read from its line the first time it
// is asked for.
const std::optional<std::string>& keyOf(Incoming& incoming) {
  if (!incoming.looked) {
    incoming.looked = true;
    try {
      if (!incoming.oversized) incoming.key = requestKey(incoming.line);
    } catch (...) {
      incoming.key.reset();  // out of memory: no cancellation finds this one
    }
  }
  return incoming.key;
}

// The queue between the reader and the loop, and where a cancellation looks
// for its request: among the calls the pool runs or holds, the line the loop
// is handling, and the lines queued.
//
// When the queue is full the reader waits for room and reads nothing, and the
// pipe holds the client back. A cancellation is acted on as soon as it is
// read and never queued, but one that sits in the pipe behind a full queue is
// read only once the queue has drained: until then the running calls end on
// their own (their answers or their deadlines). Reading on to look for
// cancellations would mean holding everything else that is read, without
// bound, or dropping requests unanswered; neither is acceptable.
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;  // a line to handle, or the input ended
  std::condition_variable room;   // the queue is half empty, or the loop stopped
  std::list<Incoming> queue;
  // The queued requests by the key of their id, so that a cancellation finds
  // its request without reading the queue. Lines are read for their ids only
  // once a cancellation must look past the running call, each line once: the
  // lines before `unread` are in the index, those from it on not yet looked at.
  std::unordered_multimap<std::string, std::list<Incoming>::iterator> waiting;
  std::list<Incoming>::iterator unread = queue.end();
  std::size_t queuedBytes = 0;
  bool ended = false;    // the input ended
  bool stopped = false;  // the loop handles nothing more
  // The calls handed on; set before the reader starts, and not used once the
  // loop has stopped.
  CallPool* pool = nullptr;
  // The line taken from the queue, until it is handled. A call is handed to
  // the pool a little after its line is taken; a cancellation in between must
  // still reach it. Only the reader, under the lock, reads its id meanwhile.
  Incoming* handling = nullptr;
  bool handlingCancelled = false;

  // A cancelled call that runs is interrupted; a cancelled request still
  // waiting is dropped, so it is never answered. Only an id a request may
  // carry names one.
  void cancel(const platform::json::Value& requestId) {
    if (!validId(requestId)) return;
    std::string key = idKey(requestId);
    std::lock_guard lock(mutex);
    if (stopped || pool->cancel(key)) return;
    if (handling != nullptr && keyOf(*handling) == key) {
      handlingCancelled = true;
      return;
    }
    for (; unread != queue.end(); ++unread) {
      if (const std::optional<std::string>& queued = keyOf(*unread)) waiting.emplace(*queued, unread);
    }
    auto [first, last] = waiting.equal_range(key);
    for (auto it = first; it != last; ++it) {
      queuedBytes -= it->second->line.size();
      queue.erase(it->second);
    }
    waiting.erase(first, last);
    // Only the reader cancels, so nobody waits for the room this makes.
  }

  // Queues the lines of `batch` in order, each once there is room, and
  // empties it; false once the loop has stopped. The loop is woken once for
  // the lines read together, not once a line.
  bool push(std::vector<Incoming>& batch) {
    if (batch.empty()) return true;
    std::unique_lock lock(mutex);
    for (Incoming& incoming : batch) {
      std::size_t bytes = incoming.line.size();
      if (!fits(bytes)) {
        // The loop must see what is queued to make room. Refilled from half
        // full, so that reader and loop do not take turns line by line while
        // a stream of them drains.
        ready.notify_one();
        room.wait(lock, [&] { return stopped || (halfEmpty() && fits(bytes)); });
      }
      if (stopped) break;
      queuedBytes += bytes;
      queue.push_back(std::move(incoming));
      if (unread == queue.end()) unread = std::prev(queue.end());
    }
    batch.clear();
    ready.notify_one();
    return !stopped;
  }

  // Moves the next line to handle into `into`; false once the input has
  // ended and all of it is handled, or the loop has stopped.
  bool take(Incoming& into) {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return !queue.empty() || ended || stopped; });
    if (queue.empty() || stopped) return false;
    auto front = queue.begin();
    if (front == unread) {
      ++unread;
    } else if (front->key) {
      auto [first, last] = waiting.equal_range(*front->key);
      for (auto it = first; it != last; ++it) {
        if (it->second == front) {
          waiting.erase(it);
          break;
        }
      }
    }
    into = std::move(*front);
    queue.pop_front();
    queuedBytes -= into.line.size();
    handling = &into;
    handlingCancelled = false;
    if (halfEmpty()) room.notify_one();
    return true;
  }

  // Hands the call on the line being handled to the pool, unless it was
  // cancelled since the line was taken.
  void start(PendingCall call, std::size_t bytes) {
    std::string key = idKey(*call.message.id);
    std::lock_guard lock(mutex);
    if (handlingCancelled && handling != nullptr && handling->key == key) return;
    pool->admit(std::move(call), std::move(key), bytes);
  }

  void handled() {
    std::lock_guard lock(mutex);
    handling = nullptr;
    handlingCancelled = false;
  }

  void finish() {
    std::lock_guard lock(mutex);
    ended = true;
    ready.notify_one();
  }

  bool isStopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  void stop() {
    std::lock_guard lock(mutex);
    stopped = true;
    room.notify_one();
    ready.notify_one();
  }

  bool fits(std::size_t bytes) const {
    return queue.empty() || (queue.size() < kMaxQueuedMessages && queuedBytes + bytes <= kMaxQueuedBytes);
  }

  bool halfEmpty() const { return queue.size() <= kMaxQueuedMessages / 2 && queuedBytes <= kMaxQueuedBytes / 2; }
};

// The request id of a cancellation notification, if `line` is one.
std::optional<platform::json::Value> cancelledId(const std::string& line) {
  if (line.find("notifications/cancelled") == std::string::npos) return std::nullopt;
  Rpc<platform::json::Value> decoded = decodeLine(line);
  if (!decoded.ok()) return std::nullopt;
  Rpc<std::optional<RpcMessage>> read = readMessage(decoded.value());
  if (!read.ok() || !read.value()) return std::nullopt;
  const RpcMessage& message = *read.value();
  if (message.method != "notifications/cancelled" || message.id) return std::nullopt;
  const platform::json::Value* requestId = message.params.find("requestId");
  if (requestId == nullptr) return std::nullopt;
  return *requestId;
}

// Adds a line to the batch of those read together, or acts on it at once if
// it is a cancellation; false once the loop has stopped.
bool deliver(Shared& shared, std::vector<Incoming>& batch, std::string line) {
  if (std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; })) return true;
  std::optional<platform::json::Value> cancelled;
  try {
    cancelled = cancelledId(line);
  } catch (...) {
    // Out of memory reading it here: it waits its turn like any other line.
  }
  if (cancelled) {
    // What was read before it is queued first, for it to find.
    if (!shared.push(batch)) return false;
    shared.cancel(*cancelled);
    return true;
  }
  // A line read in pieces may hold twice the room it needs while it waits.
  if (line.capacity() > line.size() + line.size() / 8) line.shrink_to_fit();
  batch.push_back(Incoming::text(std::move(line)));
  return true;
}

// Splits the input into lines; a line longer than the bound is dropped as it
// arrives rather than held. The lines of each read are queued before the next.
void readLines(const std::shared_ptr<Shared>& owner, int fd) {
  Shared& shared = *owner;
  std::vector<Incoming> batch;
  std::string line;
  bool oversized = false;
  bool reading = true;
  char buffer[65536];
  while (reading) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (reading && !chunk.empty()) {
      std::size_t newline = chunk.find('\n');
      std::string_view piece = chunk.substr(0, newline);
      if (!oversized) line.append(piece);
      if (line.size() > kMaxMessageBytes) {
        oversized = true;
        line.clear();
        line.shrink_to_fit();
      }
      if (newline == std::string_view::npos) break;
      if (oversized) {
        batch.push_back(Incoming::outgrown());
      } else {
        reading = deliver(shared, batch, std::move(line));
      }
      line.clear();
      oversized = false;
      chunk.remove_prefix(newline + 1);
    }
    if (reading) reading = shared.push(batch);
  }
  if (reading && oversized) {
    batch.push_back(Incoming::outgrown());
  } else if (reading && !line.empty()) {
    reading = deliver(shared, batch, std::move(line));
  }
  if (reading) shared.push(batch);
  shared.finish();
}

// The loop's side of the calls: a call on its own line goes to the pool, one
// in a batch runs on the loop, both reachable by a cancellation.
class LoopCalls : public CallScheduler {
 public:
  LoopCalls(Shared& shared, CallPool& pool, McpServer& server) : shared_(shared), pool_(pool), server_(server) {}
  void setLineBytes(std::size_t bytes) { lineBytes_ = bytes; }

  void start(PendingCall call) override { shared_.start(std::move(call), lineBytes_); }

  platform::json::Value runHere(const PendingCall& call) override {
    return pool_.runHere(idKey(*call.message.id),
                         [&](const platform::Cancellation& cancel) { return server_.runCall(call, cancel); });
  }

 private:
  Shared& shared_;
  CallPool& pool_;
  McpServer& server_;
  std::size_t lineBytes_ = 0;
};

}  // namespace

void serveStdio(McpServer& server, int inFd, std::size_t maxConcurrentCalls) {
  // Shared with the reader, which may outlive this function (see below).
  auto owner = std::make_shared<Shared>();
  Shared& shared = *owner;
  CallPool pool(
      maxConcurrentCalls,
      [&server](const PendingCall& call, const platform::Cancellation& cancel) {
        return server.answerCall(call, cancel);
      },
      [&shared] { shared.stop(); });
  shared.pool = &pool;
  LoopCalls calls(shared, pool, server);
  std::thread reader(readLines, owner, inFd);
  Incoming incoming;
  bool written = true;
  while (written && shared.take(incoming)) {
    calls.setLineBytes(incoming.line.size());
    written = incoming.oversized ? server.rejectOversized() : server.handleLine(incoming.line, calls);
    shared.handled();
    incoming = Incoming();
    pool.waitForRoom();
  }
  if (!written || shared.isStopped()) {
    // Nobody reads the answers any more: the calls still running are
    // cancelled. The reader is released from a full queue, but may be
    // blocked on input that never comes.
    shared.stop();
    pool.stop();
    reader.detach();
    return;
  }
  // The input ended: the calls still running or waiting are answered.
  pool.finish();
  reader.join();
}
