// What the diagnostics ask of mod packages: the start-up timing ring, which
// mod packages keep under their own lock, and the names of its phases. Until
// they fill the table the ring reads as empty (modpkg.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct HostLaunchTiming;

struct SavestateModpkgHooks {
  // The newest min(max_count, 256, written) records, oldest first; total
  // written and how many are no longer held.
  size_t (*shell_launch_timings_snapshot)(HostLaunchTiming* out, size_t max_count, uint64_t* total,
                                          uint64_t* overwritten);
  const char* (*shell_launch_stage_name)(uint32_t stage);
};

extern SavestateModpkgHooks savestate_modpkg_hooks;
