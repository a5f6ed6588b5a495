// How the program leaves: the crash and abort paths, the exit-time report
// and the fatal halt. Each writes the last-run report at most as often as a
// run needs and ends the process with a fixed status.
#pragma once

#include "platform/platform.h"

// Registers the exit-time report. The shell installs the signal handlers
// (it owns the orderly stop) and passes crashes to diag_on_crash_signal.
// Returns the atexit result.
int diag_install_crash_handlers();
// Inside the crash handler: abort takes the abort path ("signal_6"), a
// processor fault the unhandled-exception path ("seh"). The caller then
// lets the signal end the process.
void diag_on_crash_signal(const PlatformCrash& crash);
void diag_on_abort_signal(int signal);
// At exit: the "atexit" report, unless a fatal path wrote its own.
void diag_atexit_report();
// Records the first fatal reason, writes one report and one crash dump, and
// exits with code 1; later and concurrent calls wait for those writes.
[[gnu::noreturn]] void diag_fatal_halt(const char* text);
// The first fatal condition of the run; null until one occurs.
const char* diag_fatal_reason();
