#include "platform/interrupt.h"

#include <atomic>

namespace platform {

namespace {

// The source the handler cancels: a signal handler can reach nothing else.
std::atomic<CancellationSource*> watched = nullptr;
static_assert(std::atomic<CancellationSource*>::is_always_lock_free, "the signal handler needs a lock-free pointer");

void onInterrupt(int) {
  if (CancellationSource* source = watched.load()) source->cancel();
}

}  // namespace

InterruptWatcher::InterruptWatcher() {
  watched = &source_;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_);
}

InterruptWatcher::~InterruptWatcher() {
  sigaction(SIGINT, &previous_, nullptr);
  watched = nullptr;
}

}  // namespace platform
