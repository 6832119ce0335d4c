#include "platform/cancellation.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

bool Cancellation::cancelled() const { return source_ != nullptr && source_->cancelled(); }

int Cancellation::fd() const { return source_ != nullptr ? source_->fd() : -1; }

// One descriptor per source: an eventfd, which a poll sees readable once the
// counter is above zero and which is never drained, so every wait wakes.
CancellationSource::CancellationSource() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancellationSource::~CancellationSource() {
  if (fd_ >= 0) ::close(fd_);
}

void CancellationSource::cancel() {
  if (cancelled_.exchange(1) != 0) return;
  if (fd_ >= 0) {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(fd_, &one, sizeof one);
    (void)ignored;
  }
}

}  // namespace platform
