#pragma once

#include <csignal>

#include "platform/cancellation.h"

namespace platform {

// Installs a SIGINT handler for its lifetime: the first signal cancels the
// watcher's own source, later ones are ignored, and the process is never
// ended by one. The previous disposition comes back when the watcher is
// destroyed. One watcher at a time.
class InterruptWatcher {
 public:
  InterruptWatcher();
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  Cancellation cancellation() const { return source_.handle(); }

  // Cancels as the first interrupt does; safe from any thread.
  void cancel() { source_.cancel(); }

 private:
  CancellationSource source_;
  struct sigaction previous_ {};
};

}  // namespace platform
