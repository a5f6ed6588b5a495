// What the event scheduler asks of the program shell: a stop asked for from
// outside (a signal, a time limit) is taken on the emulation thread even when
// the guest never reaches a frame boundary again, such as a guest spinning in
// an interrupt handler, because the scheduler still runs while it spins.
#pragma once

#include <atomic>
#include <cstdint>

struct ShellStopHooks {
  // Ends the run when a stop waits; does nothing otherwise.
  void (*shell_exit_if_stop_requested)();
};
extern ShellStopHooks shell_stop_hooks;

// Set (relaxed, from any thread or a signal handler) once a stop waits, so
// the scheduler's periodic check costs one load until then.
extern std::atomic<uint8_t> psx_stop_pending;
