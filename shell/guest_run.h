// The guest run: the one guest context, the BIOS shortcuts, and the run
// from the reset vector.
#pragma once

#include <cstdint>

struct BiosShortcuts {
  bool kernel_calls_wanted = false;
  bool keep_intro = false;
  bool fast_boot = false;
  uint32_t entry_pc = 0;
};

// Runs the guest from the BIOS reset vector; returns the exit code once the
// top-level dispatch has nothing left to resume.
int shell_run_guest(const BiosShortcuts& shortcuts);
