#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <thread>

namespace {

// True when the cancellation's descriptor wakes a poll within `ms`.
bool wakes(const platform::Cancellation& cancel, int ms) {
  struct pollfd fd {cancel.fd(), POLLIN, 0};
  return ::poll(&fd, 1, ms) == 1;
}

TEST(InterruptWatcher, CancelFromAnotherThreadActsAsTheFirstInterrupt) {
  platform::InterruptWatcher watcher;
  platform::Cancellation cancel = watcher.cancellation();
  ASSERT_FALSE(cancel.cancelled());
  ASSERT_FALSE(wakes(cancel, 0));
  std::thread other([&watcher] { watcher.cancel(); });
  EXPECT_TRUE(wakes(cancel, 5000));
  other.join();
  EXPECT_TRUE(cancel.cancelled());
  // Later cancels and interrupts change nothing and end nothing.
  watcher.cancel();
  std::raise(SIGINT);
  EXPECT_TRUE(cancel.cancelled());
  EXPECT_TRUE(wakes(cancel, 0));
}

TEST(InterruptWatcher, ASignalCancelsTheWatchersSourceAndNoOther) {
  platform::CancellationSource call;
  platform::InterruptWatcher watcher;
  std::raise(SIGINT);
  EXPECT_TRUE(watcher.cancellation().cancelled());
  EXPECT_TRUE(wakes(watcher.cancellation(), 0));
  EXPECT_FALSE(call.cancelled());
  EXPECT_FALSE(wakes(call.handle(), 0));
}

TEST(CancellationSource, EachSourceCancelsItsOwnWorkAlone) {
  platform::CancellationSource first;
  platform::CancellationSource second;
  first.cancel();
  EXPECT_TRUE(first.handle().cancelled());
  EXPECT_TRUE(wakes(first.handle(), 0));
  // A fresh source starts afresh: no stale wake-up ends its first wait.
  EXPECT_FALSE(second.handle().cancelled());
  EXPECT_FALSE(wakes(second.handle(), 0));
  // A handle without a source is never cancelled and has nothing to poll.
  EXPECT_FALSE(platform::Cancellation().cancelled());
  EXPECT_EQ(platform::Cancellation().fd(), -1);
}

}  // namespace
