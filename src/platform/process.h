#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How a child's run ended, and what it wrote.
struct ProgramRun {
  enum class End : std::uint8_t {
    Exited,      // by itself; `status` is its exit status
    NotStarted,  // it could not be started (not found, say)
    Deadline,    // still running at the deadline, so killed
    Broken,      // ended by a signal of another's, or its output could not be read
  };
  End end = End::NotStarted;
  int status = 0;
  std::string output;       // its standard output
  bool wroteError = false;  // it wrote to its standard error, whose text is dropped
};

// Runs `program`, found through the executable search path, with exactly
// `args` (no shell) and the inherited environment less the variables named in
// `withheld` (the search path is still this process's). `input` is its standard
// input; its standard output is captured, and of its standard error only
// whether it wrote any is kept. The child runs in its own process group, so a
// Ctrl-C at the terminal does not reach it; only `deadline` stops it, after
// which it is killed and reaped.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, std::string_view input,
                      std::chrono::milliseconds deadline, const std::vector<std::string_view>& withheld = {});

}  // namespace platform
