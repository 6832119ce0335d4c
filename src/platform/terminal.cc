#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// Echo off for its lifetime; the newline still echoes, so the cursor moves on.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd), saved_(tcgetattr(fd, &before_) == 0) {
    if (!saved_) return;
    termios quiet = before_;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd_, TCSANOW, &quiet);
  }
  ~EchoOff() {
    if (saved_) tcsetattr(fd_, TCSANOW, &before_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios before_{};
  bool saved_;
};

// Waits until `fd` has input or the run is cancelled; false on cancellation.
LineRead awaitInput(int fd, const Cancellation& cancel) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {cancel.fd(), POLLIN, 0}};
  nfds_t count = cancel.fd() >= 0 ? 2 : 1;
  while (!cancel.cancelled()) {
    if (poll(fds, count, -1) >= 0) {
      if (cancel.cancelled()) break;
      if (fds[0].revents != 0) return LineRead::Done;
    } else if (errno != EINTR) {
      return LineRead::Failed;
    }
  }
  return LineRead::Cancelled;
}

}  // namespace

bool isTerminal(int fd) { return isatty(fd) == 1; }

LineRead readHiddenLine(int fd, std::size_t limit, std::string& out, const Cancellation& cancel) {
  EchoOff quiet(fd);
  char buffer[1024];
  std::size_t taken = 0;
  while (taken < limit) {
    if (LineRead waited = awaitInput(fd, cancel); waited != LineRead::Done) return waited;
    // A terminal in line mode hands over at most one line per read.
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - taken));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LineRead::Failed;
    if (n == 0) break;
    std::string_view got(buffer, static_cast<std::size_t>(n));
    std::size_t newline = got.find('\n');
    out.append(got.substr(0, newline));
    if (newline != std::string_view::npos) break;
    taken += got.size();
  }
  return LineRead::Done;
}

}  // namespace platform
