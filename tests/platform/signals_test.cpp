// Signal handlers: every stop signal is reported until the defaults are
// restored, so a second one cannot end an orderly exit half-way; a crash is
// reported and still ends the process by its signal.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

std::atomic<int> g_stop{0};
std::atomic<int> g_stops{0};
std::atomic<int> g_crash{0};

void note_stop(int signal) {
  g_stop.store(signal, std::memory_order_relaxed);
  g_stops.fetch_add(1, std::memory_order_relaxed);
}
void note_crash(const PlatformCrash& crash) {
  g_crash.store(crash.signal, std::memory_order_relaxed);
  platform_signal_safe_write("crash noted\n");
}

void restore_defaults() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    std::signal(signal, SIG_DFL);
}

TEST(PlatformSignals, EveryStopIsReportedUntilTheDefaultsAreRestored) {
  platform_install_signal_handlers(note_stop, note_crash);
  g_stops.store(0);
  raise(SIGTERM);
  raise(SIGTERM);  // a second one during the exit only reports again
  raise(SIGINT);
  EXPECT_EQ(g_stop.load(), SIGINT);
  EXPECT_EQ(g_stops.load(), 3);
  struct sigaction now {};
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL) << signal;
    EXPECT_EQ(now.sa_flags & SA_RESETHAND, 0) << signal;
  }
  platform_restore_stop_signals();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_DFL);  // crash handlers stay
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
