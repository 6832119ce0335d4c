#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs `program`, found through the executable search path, with exactly
// `args` (no shell) and the inherited environment less the variables named in
// `withheld` (the search path is still this process's). `input` is its standard
// input; its standard output is captured and its standard error dropped.
// The child runs in its own process group, so a Ctrl-C at the terminal does
// not reach it; only `deadline` stops it, after which it is killed and reaped.
//
// The captured output when the child exits with status 0 in time; nothing when
// it cannot be started, fails, is killed, or its output cannot be read.
std::optional<std::string> runProgram(const std::string& program, const std::vector<std::string>& args,
                                      std::string_view input, std::chrono::milliseconds deadline,
                                      const std::vector<std::string_view>& withheld = {});
