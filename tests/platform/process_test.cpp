/*
 * Child processes are spawned with their output captured, read until it ends and then waited for,
 * which yields lines and an exit code to compare. The group tests start a shell with a sleeping
 * grandchild and check that a kill, or dropping the child object, ends both. The line splitter
 * that turns chunks into lines is also tested alone.
 */
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "tests/platform/scratch.h"

namespace {

struct CapturedRun {
  std::vector<std::string> lines;
  int exit_code = -1;
};

// Takes the options by value, so capture can be switched on without changing the caller's copy.
CapturedRun run_captured(ProcessSpawnOptions options) {
  options.capture_output = true;
  CapturedRun run;
  VarnlodeV4::ChildProcess child;
  std::string error;
  EXPECT_TRUE(platform_process_spawn(options, child, error)) << error;
  VarnlodeV4::LineSplitter splitter(1024);
  const auto keep = [&](std::string_view line, bool) { run.lines.emplace_back(line); };
  char buffer[511];
  long count = 0;
  // Output is drained before the wait: a child blocked on a full pipe would never exit. A chunk
  // may end inside a line, and the splitter keeps that part for the next one.
  while ((count = platform_process_read_output(child, buffer, sizeof buffer)) > 0) {
    splitter.feed(std::string_view(buffer, static_cast<std::size_t>(count)), keep);
  }
  // Hands over a last line that had no newline, such as "tail" from printf.
  splitter.finish(keep);
  EXPECT_EQ(platform_process_wait(child, -1, &run.exit_code), ProcessWaitResult::exited);
  return run;
}

// Orphans of our children come to this process while it lives, so a test can
// learn how a grandchild ended.
class AdoptOrphans {
 public:
  AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  AdoptOrphans(const AdoptOrphans&) = delete;
  AdoptOrphans& operator=(const AdoptOrphans&) = delete;
};

// Starts a shell that starts a long sleep of its own and reports its pid.
pid_t start_shell_with_grandchild(VarnlodeV4::ChildProcess& child, PlatformPriority priority) {
  ProcessSpawnOptions options;
  // $! is the pid of the background sleep, and wait keeps the shell alive beside it, so both are
  // running when the group is ended.
  options.argv = {"/bin/sh", "-c", "sleep 30 & echo $!; wait"};
  options.capture_output = true;
  options.priority = priority;
  std::string error;
  EXPECT_TRUE(platform_process_spawn(options, child, error)) << error;
  VarnlodeV4::LineSplitter splitter(64);
  std::string first_line;
  bool have_line = false;
  char buffer[64];
  while (!have_line) {
    const long count = platform_process_read_output(child, buffer, sizeof buffer);
    if (count <= 0) break;
    splitter.feed(std::string_view(buffer, static_cast<std::size_t>(count)), [&](std::string_view line, bool) {
      // One chunk can hold several lines; only the first is the pid.
      if (!have_line) first_line = line;
      have_line = true;
    });
  }
  EXPECT_TRUE(have_line);
  // With no line read this gives 0, which the callers' ASSERT_GT rejects.
  return static_cast<pid_t>(std::atol(first_line.c_str()));
}

void expect_killed(pid_t pid) {
  int status = 0;
  // Waiting for a grandchild works only while AdoptOrphans has made this process its new parent.
  if (waitpid(pid, &status, 0) == pid) {
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  } else {
    // The dying shell reaped it first; then it is simply gone.
    EXPECT_EQ(errno, ECHILD);
    // Signal 0 delivers nothing and only asks whether the pid exists.
    EXPECT_NE(kill(pid, 0), 0);
  }
}

}  // namespace

TEST(PlatformProcess, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> arguments = {
      "plain", "two words", "", "say \"hi\"", "it's", "$HOME", "back\\slash\\", "\\\"", "*", "tab\there",
      " padded ", "--flag=%s", ";&|<>", "ümlaut"};
  ProcessSpawnOptions options;
  // The program comes first in argv. Each argument is compared with one captured line, so none in
  // the list may contain a newline.
  options.argv = {PLATFORM_ECHO_ARGS};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  const CapturedRun run = run_captured(options);
  EXPECT_EQ(run.lines, arguments);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(PlatformProcess, CapturesBothStreamsAndTheExitCode) {
  ProcessSpawnOptions options;
  options.argv = {"sh", "-c", "echo emit: first; echo compile: failed >&2; printf tail; exit 7"};
  const CapturedRun run = run_captured(options);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"emit: first", "compile: failed", "tail"}));
  EXPECT_EQ(run.exit_code, 7);
}

TEST(PlatformProcess, RunsInTheGivenWorkingDir) {
  ScratchDir dir;
  ProcessSpawnOptions options;
  options.argv = {"/bin/sh", "-c", "pwd -P"};
  options.working_dir = dir.path();
  const CapturedRun run = run_captured(options);
  // pwd -P resolves symbolic links, so the expected path has to be resolved as well.
  EXPECT_EQ(run.lines, std::vector<std::string>{std::filesystem::canonical(dir.path()).string()});
}

TEST(PlatformProcess, MissingProgramFailsToStart) {
  ProcessSpawnOptions options;
  options.argv = {"/nonexistent/varnlode-bios"};
  VarnlodeV4::ChildProcess child;
  std::string error;
  EXPECT_FALSE(platform_process_spawn(options, child, error));
  EXPECT_NE(error.find("/nonexistent/varnlode-bios"), std::string::npos) << error;
  EXPECT_FALSE(child.started());
}

TEST(PlatformProcess, GroupKillAfterTimeoutEndsChildAndGrandchild) {
  AdoptOrphans adopt;
  VarnlodeV4::ChildProcess child;
  const pid_t grandchild = start_shell_with_grandchild(child, PlatformPriority::below_normal);
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(child.pid())), 5);

  int exit_code = -1;
  // The sleep far outlasts this wait. A timeout leaves the child running and still waitable, so
  // the later wait can collect it.
  EXPECT_EQ(platform_process_wait(child, 20, &exit_code), ProcessWaitResult::timed_out);
  ASSERT_TRUE(platform_process_kill_group(child));
  ASSERT_EQ(platform_process_wait(child, -1, &exit_code), ProcessWaitResult::exited);
  // Death by a signal is reported the way shells do it: 128 + 9 = 137.
  EXPECT_EQ(exit_code, 128 + SIGKILL);
  expect_killed(grandchild);
}

TEST(PlatformProcess, DroppingTheChildEndsItsGroupAndReapsIt) {
  AdoptOrphans adopt;
  pid_t grandchild = -1;
  pid_t shell = -1;
  {
    VarnlodeV4::ChildProcess child;
    grandchild = start_shell_with_grandchild(child, PlatformPriority::normal);
    // The pid is copied here because the child object is gone after this block.
    shell = child.pid();
  }
  ASSERT_GT(grandchild, 0);
  expect_killed(grandchild);
  // ECHILD shows that the destructor already reaped the shell and left no zombie.
  EXPECT_EQ(waitpid(shell, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(PlatformLineSplitter, JoinsChunksAndCutsLongLines) {
  VarnlodeV4::LineSplitter splitter(4);
  std::vector<std::pair<std::string, bool>> lines;
  const auto keep = [&](std::string_view line, bool overflowed) { lines.emplace_back(line, overflowed); };
  // With a limit of 4, "ab" and "c" join to "abc", "def\r" just fits and keeps its \r, and
  // "toolong" is cut to "tool" and flagged. "last" has no newline and waits for finish.
  for (const char* chunk : {"ab", "c\nde", "f\r\n", "\n", "toolong\nla", "st"}) splitter.feed(chunk, keep);
  splitter.finish(keep);
  // A second finish has nothing left to hand over and must not add an empty line.
  splitter.finish(keep);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"abc", false}, {"def\r", false}, {"", false}, {"tool", true}, {"last", false}};
  EXPECT_EQ(lines, expected);
}
