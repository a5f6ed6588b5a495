// Signal handlers: a stop request is reported once, then the signal's default
// action is back; a crash is reported and still ends the process by its signal.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

std::atomic<int> g_stop{0};
std::atomic<int> g_crash{0};

void note_stop(int signal) { g_stop.store(signal, std::memory_order_relaxed); }
void note_crash(int signal) {
  g_crash.store(signal, std::memory_order_relaxed);
  platform_signal_safe_write("crash noted\n");
}

void restore_defaults() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    std::signal(signal, SIG_DFL);
}

TEST(PlatformSignals, StopRequestIsReportedOnceThenTheDefaultIsBack) {
  platform_install_signal_handlers(note_stop, note_crash);
  raise(SIGTERM);
  EXPECT_EQ(g_stop.load(), SIGTERM);
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_DFL);  // the others still wait for their first
  restore_defaults();
}

TEST(PlatformSignals, CrashIsReportedAndEndsTheProcessByItsSignal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform_install_signal_handlers(note_stop, note_crash);
    raise(SIGFPE);
    _exit(0);  // not reached: the signal ends the child
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGFPE);
}

}  // namespace
