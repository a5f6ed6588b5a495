#include "diag/crash_handlers.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "diag/crash_dump.h"
#include "diag/last_run_report.h"
#include "platform/print.h"

namespace {

constexpr int kHaltWaitMs = 5000;

std::atomic<const char*> g_fatal_reason{nullptr};
char g_signal_reason[64];
// 0 no halt yet, 1 the first halt is writing, 2 its files are written.
std::atomic<uint8_t> g_halt_state{0};

void set_fatal_reason_once(const char* reason) {
  const char* none = nullptr;
  g_fatal_reason.compare_exchange_strong(none, reason, std::memory_order_relaxed);
}

// "signal_%d" without stdio.
const char* signal_reason(int signal) {
  char digits[12];
  int count = 0;
  unsigned value = unsigned(signal < 0 ? 0 : signal);
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const char prefix[] = "signal_";
  int at = 0;
  for (const char c : prefix) {
    if (c != '\0') g_signal_reason[at++] = c;
  }
  while (count > 0) g_signal_reason[at++] = digits[--count];
  g_signal_reason[at] = '\0';
  return g_signal_reason;
}

void wait_for_first_halt() {
  for (int waited = 0; waited < kHaltWaitMs && g_halt_state.load(std::memory_order_acquire) != 2; ++waited) {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

int diag_install_crash_handlers() { return std::atexit(diag_atexit_report); }

void diag_on_crash_signal(const PlatformCrash& crash) {
  if (crash.signal == SIGABRT) return diag_on_abort_signal(crash.signal);
  const DiagExceptionRecord record{crash};
  diag_write_last_run_report("seh", &record);
  set_fatal_reason_once("seh");
  diag_write_crash_dump("seh");
}

void diag_on_abort_signal(int signal) {
  const char* reason = signal_reason(signal);
  diag_write_last_run_report(reason, nullptr);
  set_fatal_reason_once(reason);
  diag_write_crash_dump(reason);
}

// An exit ordered by a stop signal may meet a second one here: it must not
// end the process before the report is on disk, nor turn exit code 0 into a
// signal death.
void diag_atexit_report() {
  if (g_fatal_reason.load(std::memory_order_relaxed) != nullptr) return;
  platform_hold_stop_signals();
  diag_write_last_run_report("atexit", nullptr);
  platform_restore_stop_signals();
}

void diag_fatal_halt(const char* text) {
  const char* reason = text != nullptr ? text : "(fatal)";
  uint8_t idle = 0;
  if (g_halt_state.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
    set_fatal_reason_once(reason);
    diag_write_last_run_report(reason, nullptr);
    diag_write_crash_dump(reason);
    g_halt_state.store(2, std::memory_order_release);
  } else {
    wait_for_first_halt();
  }
  // The command server is never started by this program, so the halt never
  // stays alive for post-mortem queries.
  platform_print_stderr("FATAL: %s\n", reason);
  std::exit(1);
}

const char* diag_fatal_reason() { return g_fatal_reason.load(std::memory_order_relaxed); }
