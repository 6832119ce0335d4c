#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace platform {

// Output that reports failed writes, so a closed pipe or a full disk can be
// told to the user instead of passing silently.
class OutStream {
 public:
  virtual ~OutStream() = default;
  // Writes all of `bytes`; false when the write failed.
  virtual bool write(std::string_view bytes) = 0;
  // True when a person reads the output at a terminal.
  virtual bool isTerminal() const { return false; }
};

// A stream that several threads write: each write arrives whole, never
// interleaved with another thread's.
class LockedOutStream : public OutStream {
 public:
  explicit LockedOutStream(OutStream& inner) : inner_(inner) {}
  bool write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    return inner_.write(bytes);
  }
  bool isTerminal() const override { return inner_.isTerminal(); }

 private:
  OutStream& inner_;
  std::mutex mutex_;
};

class InStream {
 public:
  virtual ~InStream() = default;
  // Appends at most `limit` bytes to `out`, reading until the end of input or
  // the limit; false on a read error.
  virtual bool read(std::size_t limit, std::string& out) = 0;
  // True when a person types the input at a terminal.
  virtual bool isTerminal() const { return false; }
  // One line typed at the terminal with echo off (see `readHiddenLine`);
  // input from anywhere else is read as `read` reads it.
  virtual LineRead readHiddenLine(std::size_t limit, std::string& out, const Cancellation&) {
    return read(limit, out) ? LineRead::Done : LineRead::Failed;
  }
};

class FdOutStream : public OutStream {
 public:
  explicit FdOutStream(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override;
  bool isTerminal() const override { return platform::isTerminal(fd_); }

 private:
  int fd_;
};

class FdInStream : public InStream {
 public:
  explicit FdInStream(int fd) : fd_(fd) {}
  bool read(std::size_t limit, std::string& out) override;
  bool isTerminal() const override { return platform::isTerminal(fd_); }
  LineRead readHiddenLine(std::size_t limit, std::string& out, const Cancellation& cancel) override {
    return platform::readHiddenLine(fd_, limit, out, cancel);
  }

 private:
  int fd_;
};

// In-memory streams for tests and for rendering before writing.
class StringOutStream : public OutStream {
 public:
  bool write(std::string_view bytes) override {
    text += bytes;
    return !failing;
  }
  std::string text;
  bool failing = false;
};

class StringInStream : public InStream {
 public:
  explicit StringInStream(std::string text = {}) : text_(std::move(text)) {}
  bool read(std::size_t limit, std::string& out) override;

 private:
  std::string text_;
  std::size_t offset_ = 0;
};

// Reads at most `limit` bytes from the file descriptor; false on a read error.
bool readFd(int fd, std::size_t limit, std::string& out);

}  // namespace platform
