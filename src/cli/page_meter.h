#pragma once

#include <chrono>

#include "platform/stream.h"
#include "system/pipeline.h"

// The one line of progress that following pages shows a person at a terminal:
// pages, rows and time so far, rewritten in place and erased before the result
// is written. Nothing at all when standard error is not a terminal, so that
// scripts and agents see the same bytes either way.
class PageMeter {
 public:
  PageMeter(platform::OutStream& err, bool followsPages);
  // What `perform` calls after each page; none when nothing is shown.
  PageProgress progress();
  // Clears the line, if one was written.
  void erase();

 private:
  platform::OutStream& err_;
  bool shown_;
  bool written_ = false;
  std::chrono::steady_clock::time_point start_;
};
