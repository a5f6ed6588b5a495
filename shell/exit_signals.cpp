#include "shell/exit_signals.h"

#include <atomic>
#include <csignal>

#include <SDL3/SDL_hints.h>

#include "core/hooks/shell_stop.h"
#include "diag/crash_handlers.h"
#include "platform/platform.h"
#include "platform/print.h"
#include "shell/exit_paths.h"

namespace {

std::atomic<int> g_stop_signal{0};
std::atomic<uint8_t> g_stop_taken{0};

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// The exit origin the last-run report names.
const char* stop_origin(int signal) {
  switch (signal) {
    case SIGINT: return "signal_sigint";
    case SIGTERM: return "signal_sigterm";
    case SIGHUP: return "console_close";  // the terminal went away
    case SIGQUIT: return "console_ctrl_break";
    default: return "signal_soft";
  }
}

[[noreturn]] void end_run(int signal) {
  platform_print_stdout("varnlode: stop requested by signal %d; exiting\n", signal);
  shell_end_run(stop_origin(signal));
}

std::atomic<ShellStopAction> g_stop_action{end_run};

void report_crash(const PlatformCrash& crash) {
  platform_signal_safe_write("varnlode: fatal ");
  platform_signal_safe_write(signal_name(crash.signal));
  platform_signal_safe_write("; exiting\n");
  diag_on_crash_signal(crash);
}

}  // namespace

void shell_install_exit_signals() {
  // SDL's own handlers would take these signals from the orderly stop.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  diag_install_crash_handlers();
  platform_install_signal_handlers(shell_request_stop, report_crash);
}

// Runs inside the signal handler: lock-free atomics only.
void shell_request_stop(int signal) {
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
  psx_stop_pending.store(1, std::memory_order_relaxed);
}

void shell_exit_if_stop_requested() {
  const int signal = g_stop_signal.load(std::memory_order_relaxed);
  if (signal == 0) return;
  // The exit path itself may pass a frame or the scheduler's check again.
  if (g_stop_taken.exchange(1, std::memory_order_relaxed)) return;
  g_stop_action.load(std::memory_order_relaxed)(signal);
}

void shell_set_stop_action(ShellStopAction action) { g_stop_action.store(action, std::memory_order_relaxed); }
