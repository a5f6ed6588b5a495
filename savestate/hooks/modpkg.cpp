/*
 * Default table for the timing ring: it writes zero to whichever outputs the caller supplied and
 * gives one name for every phase.
 */
#include "savestate/hooks/modpkg.h"

SavestateModpkgHooks savestate_modpkg_hooks = {
    .shell_launch_timings_snapshot = [](HostLaunchTiming*, size_t, uint64_t* total, uint64_t* overwritten) -> size_t {
      if (total != nullptr) *total = 0;
      if (overwritten != nullptr) *overwritten = 0;
      return 0;
    },
    .shell_launch_stage_name = [](uint32_t) { return "unknown"; },
};
