#include "shell/exit_signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/platform.h"
#include "shell/exit_paths.h"

namespace {

std::atomic<int> g_stop_signal{0};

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
    default: return "signal_soft";
  }
}

void request_stop(int signal) { g_stop_signal.store(signal, std::memory_order_relaxed); }

void report_crash(int signal) {
  platform_signal_safe_write("varnlode: fatal ");
  platform_signal_safe_write(signal_name(signal));
  platform_signal_safe_write("; exiting\n");
}

}  // namespace

void shell_install_exit_signals() { platform_install_signal_handlers(request_stop, report_crash); }

void shell_exit_if_stop_requested() {
  const int signal = g_stop_signal.load(std::memory_order_relaxed);
  if (signal == 0) return;
  std::printf("varnlode: stop requested by signal %d; exiting\n", signal);
  std::fflush(stdout);
  shell_end_run(stop_origin(signal));
}
