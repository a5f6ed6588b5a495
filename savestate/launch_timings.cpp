/*
 * Both readers go through the mod-package hook table, with local counters standing between the
 * hook and the caller's optional outputs.
 */
#include "savestate/launch_timings.h"

#include "savestate/hooks/modpkg.h"

size_t diag_launch_timings_copy(HostLaunchTiming* out, size_t n, uint64_t* total, uint64_t* first_sequence) {
  uint64_t written = 0, overwritten = 0;
  const size_t copied = savestate_modpkg_hooks.shell_launch_timings_snapshot(out, n, &written, &overwritten);
  if (total != nullptr) *total = written;
  // Numbering starts at 0, so with 300 written and 44 overwritten the oldest record held is number
  // 44.
  if (first_sequence != nullptr) *first_sequence = overwritten;
  return copied;
}

const char* diag_launch_phase_name(uint32_t phase) { return savestate_modpkg_hooks.shell_launch_stage_name(phase); }
