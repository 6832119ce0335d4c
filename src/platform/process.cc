#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends close-on-exec and above the standard descriptors, so that the
// child's dup2 onto 0 and 1 cannot clobber the other end.
struct Pipe {
  int read = -1;
  int write = -1;

  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = aboveStandard(fds[0]);
    write = aboveStandard(fds[1]);
    return read >= 0 && write >= 0;
  }
  ~Pipe() {
    closeFd(read);
    closeFd(write);
  }

 private:
  static int aboveStandard(int fd) {
    if (fd > STDERR_FILENO) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
  }
};

// Writes into a pipe whose reader has gone fail with EPIPE instead of raising
// SIGPIPE, whatever the process's disposition; a SIGPIPE raised meanwhile is
// consumed before the old mask comes back.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    wasPending_ = pending();
  }
  ~SigpipeBlocked() {
    if (!wasPending_ && pending()) {
      struct timespec zero {};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  bool pending() const {
    sigset_t set;
    sigpending(&set);
    return sigismember(&set, SIGPIPE) == 1;
  }
  sigset_t pipe_{};
  sigset_t previous_{};
  bool wasPending_ = false;
};

// This process's environment without the `withheld` names, built before the
// spawn: the child gets it whole instead of editing it after the fork.
std::vector<char*> childEnvironment(const std::vector<std::string_view>& withheld) {
  std::vector<char*> kept;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    if (std::find(withheld.begin(), withheld.end(), name) == withheld.end()) kept.push_back(*entry);
  }
  kept.push_back(nullptr);
  return kept;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, char* const* envp, int stdinFd,
            int stdoutFd, int stderrFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // This process may ignore SIGPIPE and SIGXFSZ and handles SIGINT; the child
  // starts plain.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int millisecondsUntil(Clock::time_point at) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
  return int(std::clamp<long long>(left, 0, 60'000));
}

// Feeds the input and collects the output until all three pipes are done;
// of the error output only whether there was any is kept.
class Exchange {
 public:
  Exchange(int in, int out, int err, std::string_view input) : in_(in), out_(out), err_(err), input_(input) {
    ::fcntl(in_, F_SETFL, O_NONBLOCK);
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    if (input_.empty()) closeFd(in_);
  }
  ~Exchange() {
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
  }

  bool done() const { return in_ < 0 && out_ < 0 && err_ < 0; }
  bool failed() const { return failed_; }
  std::string& output() { return output_; }
  bool wroteError() const { return wroteError_; }

  // One wait of at most `timeoutMs` and whatever it allows to move.
  void step(int timeoutMs) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
    int rc = ::poll(fds, n, timeoutMs);
    if (rc < 0 && errno != EINTR) fail();
    if (rc <= 0) return;
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == out_) drain(out_, &output_);
      if (fds[k].fd == err_) drain(err_, nullptr);
      if (fds[k].fd == in_) feed();
    }
  }

 private:
  void fail() {
    failed_ = true;
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
  }

  // Reads what `fd` holds into `kept`, or only notes it when `kept` is null.
  void drain(int& fd, std::string* kept) {
    char buffer[65536];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        if (kept != nullptr) kept->append(buffer, std::size_t(got));
        if (kept == nullptr) wroteError_ = true;
        continue;
      }
      if (got == 0) closeFd(fd);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EAGAIN) fail();
      return;
    }
  }

  // A child that stops reading its input is not a failure by itself; its exit
  // status decides.
  void feed() {
    while (written_ < input_.size()) {
      std::size_t chunk = std::min<std::size_t>(input_.size() - written_, 65536);
      ssize_t put = ::write(in_, input_.data() + written_, chunk);
      if (put > 0) {
        written_ += std::size_t(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) return;
      break;
    }
    closeFd(in_);
  }

  int in_;
  int out_;
  int err_;
  std::string_view input_;
  std::size_t written_ = 0;
  std::string output_;
  bool wroteError_ = false;
  bool failed_ = false;
};

// Waits for the child to end by itself before `at`; false when it has not.
bool reapBefore(pid_t pid, Clock::time_point at, int& status) {
  for (;;) {
    pid_t rc = ::waitpid(pid, &status, WNOHANG);
    if (rc == pid) return true;
    if (rc < 0 && errno != EINTR) return false;
    int left = millisecondsUntil(at);
    if (left == 0) return false;
    ::poll(nullptr, 0, std::min(left, 10));
  }
}

void killAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, std::string_view input,
                      std::chrono::milliseconds deadline, const std::vector<std::string_view>& withheld) {
  Clock::time_point at = Clock::now() + deadline;
  ProgramRun run;
  Pipe in;
  Pipe out;
  Pipe err;
  if (!in.open() || !out.open() || !err.open()) return run;
  std::vector<char*> envp = childEnvironment(withheld);
  pid_t pid = spawn(program, args, envp.data(), in.read, out.write, err.write);
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  if (pid < 0) return run;
  SigpipeBlocked quietPipe;
  Exchange exchange(in.write, out.read, err.read, input);
  in.write = out.read = err.read = -1;  // owned by the exchange now
  while (!exchange.done()) {
    int left = millisecondsUntil(at);
    if (left == 0) break;
    exchange.step(left);
  }
  int status = 0;
  if (exchange.failed()) {
    killAndReap(pid);
    run.end = ProgramRun::End::Broken;
    return run;
  }
  if (!exchange.done() || !reapBefore(pid, at, status)) {
    killAndReap(pid);
    run.end = ProgramRun::End::Deadline;
    return run;
  }
  run.wroteError = exchange.wroteError();
  if (!WIFEXITED(status)) {
    run.end = ProgramRun::End::Broken;
    return run;
  }
  run.end = ProgramRun::End::Exited;
  run.status = WEXITSTATUS(status);
  run.output = std::move(exchange.output());
  return run;
}

}  // namespace platform
