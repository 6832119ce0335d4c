#pragma once

#include <atomic>

namespace platform {

class CancellationSource;

// A handle to one piece of work's cancellation. Waits can poll `fd()`, which
// becomes readable once the work is cancelled. A handle made without a
// source is never cancelled.
class Cancellation {
 public:
  Cancellation() = default;
  explicit Cancellation(const CancellationSource& source) : source_(&source) {}
  bool cancelled() const;
  int fd() const;

 private:
  const CancellationSource* source_ = nullptr;
};

// What cancels one piece of work: a flag and a descriptor that wakes the
// waits of that work alone. `cancel` is async-signal-safe (an atomic store
// and a write), so a signal handler may call it, and safe from any thread.
class CancellationSource {
 public:
  CancellationSource();
  ~CancellationSource();
  CancellationSource(const CancellationSource&) = delete;
  CancellationSource& operator=(const CancellationSource&) = delete;

  // The first call cancels; later ones change nothing.
  void cancel();
  bool cancelled() const { return cancelled_.load() != 0; }
  // -1 when no descriptor could be made; waits then notice the flag at their
  // next wake-up.
  int fd() const { return fd_; }
  Cancellation handle() const { return Cancellation(*this); }

 private:
  // Atomic rather than volatile: a signal handler or another thread sets it.
  std::atomic<int> cancelled_ = 0;
  static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free flag");
  int fd_ = -1;
};

}  // namespace platform
