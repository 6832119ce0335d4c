#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <string>

namespace {

using namespace std::chrono_literals;

platform::ProgramRun shell(const std::string& script, std::string_view input = "",
                           std::chrono::milliseconds deadline = 10s) {
  return platform::runProgram("sh", {"-c", script}, input, deadline);
}

// The output of a run that exited with status 0, else nothing.
std::optional<std::string> succeeded(platform::ProgramRun run) {
  if (run.end != platform::ProgramRun::End::Exited || run.status != 0) return std::nullopt;
  return std::move(run.output);
}

// True when no child of this process is left unreaped.
bool noChildrenLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(RunProgram, FeedsInputAndCapturesOutputOnly) {
  EXPECT_EQ(succeeded(shell("cat; echo done; echo noise >&2", "line\n")), "line\ndone\n");
  // Arguments pass as they are, without a shell reading them again.
  EXPECT_EQ(succeeded(platform::runProgram("printf", {"%s|", "a b", "$HOME", "'"}, "", 10s)), "a b|$HOME|'|");
  // More than a pipe holds in each direction at once, on both outputs.
  std::string big(1 << 20, 'x');
  EXPECT_EQ(succeeded(shell("cat; cat /dev/zero | head -c 1048576 >&2", big)), big);
  EXPECT_TRUE(noChildrenLeft());
}

// How a run ended tells a child that failed quietly from one that said why,
// and both from one that never ran or ran out of time.
TEST(RunProgram, ReportsHowTheChildEnded) {
  using End = platform::ProgramRun::End;
  struct Case {
    const char* script;
    End end;
    int status;
    bool wroteError;
    std::chrono::milliseconds deadline = 10s;
  };
  const Case cases[] = {
      {"echo out; echo why >&2", End::Exited, 0, true},
      {"echo partial; exit 3", End::Exited, 3, false},
      {"echo why >&2; exit 1", End::Exited, 1, true},
      {"kill -TERM $$", End::Broken, 0, false},
      {"exec sleep 30", End::Deadline, 0, false, 300ms},
  };
  for (const Case& c : cases) {
    platform::ProgramRun run = shell(c.script, "", c.deadline);
    EXPECT_EQ(run.end, c.end) << c.script;
    EXPECT_EQ(run.status, c.status) << c.script;
    EXPECT_EQ(run.wroteError, c.wroteError) << c.script;
  }
  EXPECT_EQ(platform::runProgram("velmora-no-such-program", {}, "", 10s).end, End::NotStarted);
  EXPECT_TRUE(noChildrenLeft());
}

TEST(RunProgram, ChildThatIgnoresItsInputIsNoFailure) {
  // The input is larger than a pipe holds and nobody reads it: the write ends
  // in EPIPE, not in a signal that would end this process.
  EXPECT_EQ(succeeded(shell("exec 0<&-; echo ok", std::string(1 << 20, 'x'))), "ok\n");
}

TEST(RunProgram, DeadlineKillsTheWholeGroupAndReaps) {
  char dir[] = "/tmp/velmora-process-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string pidFile = std::string(dir) + "/pid";
  EXPECT_EQ(shell("sleep 30 & echo $! > " + pidFile + "; exec sleep 30", "", 300ms).end,
            platform::ProgramRun::End::Deadline);
  EXPECT_TRUE(noChildrenLeft());
  std::string grandchild;
  std::ifstream(pidFile) >> grandchild;
  ASSERT_FALSE(grandchild.empty());
  // Gone, or a zombie waiting for its new parent, once the kill has landed.
  auto state = [&] {
    std::string pid, name, value;
    std::ifstream("/proc/" + grandchild + "/stat") >> pid >> name >> value;
    return value;
  };
  for (int i = 0; i < 200 && !(state().empty() || state() == "Z"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(state().empty() || state() == "Z") << state();
  std::filesystem::remove_all(dir);
}

TEST(RunProgram, WithheldVariablesAreLeftOutOfTheChildEnvironment) {
  // A name that only prefixes another, or equals another's value, is no match.
  ::setenv("VELMORA_TEST_SECRET", "s1", 1);
  ::setenv("VELMORA_TEST_SECRET_NOT", "kept", 1);
  ::setenv("VELMORA_TEST_OTHER", "VELMORA_TEST_SECRET", 1);
  ::setenv("VELMORA_TEST_EMPTY", "", 1);
  std::optional<std::string> env =
      succeeded(platform::runProgram("env", {}, "", 10s, {"VELMORA_TEST_SECRET", "VELMORA_TEST_EMPTY"}));
  ::unsetenv("VELMORA_TEST_SECRET");
  ::unsetenv("VELMORA_TEST_SECRET_NOT");
  ::unsetenv("VELMORA_TEST_OTHER");
  ::unsetenv("VELMORA_TEST_EMPTY");
  ASSERT_TRUE(env);
  std::string lines = "\n" + *env;
  EXPECT_EQ(lines.find("\nVELMORA_TEST_SECRET="), std::string::npos) << lines;
  EXPECT_EQ(lines.find("\nVELMORA_TEST_EMPTY="), std::string::npos) << lines;
  EXPECT_NE(lines.find("\nVELMORA_TEST_SECRET_NOT=kept\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\nVELMORA_TEST_OTHER=VELMORA_TEST_SECRET\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\nPATH="), std::string::npos) << lines;
  // Without names the whole environment passes.
  ::setenv("VELMORA_TEST_SECRET", "s2", 1);
  env = succeeded(platform::runProgram("env", {}, "", 10s));
  ::unsetenv("VELMORA_TEST_SECRET");
  ASSERT_TRUE(env);
  EXPECT_NE(("\n" + *env).find("\nVELMORA_TEST_SECRET=s2\n"), std::string::npos) << *env;
}

TEST(RunProgram, ChildRunsInItsOwnProcessGroup) {
  std::optional<std::string> group = succeeded(shell("cut -d' ' -f5 /proc/$$/stat"));
  ASSERT_TRUE(group);
  EXPECT_NE(std::stol(*group), long(::getpgrp()));
}

}  // namespace
