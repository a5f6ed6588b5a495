#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/platform.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

PlatformSignalHandler g_on_stop = nullptr;
PlatformSignalHandler g_on_crash = nullptr;

void stop_handler(int signal) {
  if (g_on_stop != nullptr) g_on_stop(signal);
}

// The disposition is back to the default by now; raising the signal again
// ends the process with it once this handler returns.
void crash_handler(int signal) {
  if (g_on_crash != nullptr) g_on_crash(signal);
  raise(signal);
}

// Stop signals keep their handler: a second one during the orderly exit must
// not end the process before the memory cards are written. A crash handler
// resets, so the re-raised signal takes its default action.
void install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags | SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void platform_install_signal_handlers(PlatformSignalHandler on_stop, PlatformSignalHandler on_crash) {
  g_on_stop = on_stop;
  g_on_crash = on_crash;
  for (const int signal : kStopSignals) install(signal, stop_handler, 0);
  for (const int signal : kCrashSignals) install(signal, crash_handler, SA_RESETHAND);
}

void platform_restore_stop_signals() {
  for (const int signal : kStopSignals) std::signal(signal, SIG_DFL);
}

void platform_signal_safe_write(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}
