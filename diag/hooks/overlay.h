// What the diagnostics ask of native overlays: the native function running
// now, which the event ring and the guest cycle profiler stamp, and the
// loader's state and counts for the last-run report. Until overlays fill the
// table nothing is running, loaded or counted (overlay.cpp).
#pragma once

#include <cstdint>

// The native overlay loader's state and dispatch counts, as the last-run
// report prints them.
struct OverlayLoaderStatus {
  int32_t active;
  int32_t valid_count;
  int32_t regions_checked;
  uint32_t last_crc;
  int32_t last_file_found;
  int32_t load_freeze;
  int32_t registered;
};
struct OverlayDispatchCounters {
  uint64_t loads;
  uint64_t invalidations;
  uint64_t revalidations;
  uint64_t stale_blocked;
  uint64_t disp_native;
  uint64_t disp_interp;
};

struct DiagOverlayHooks {
  // The native overlay function running now, 0 when none (the event ring's mode).
  uint32_t (*overlay_native_in_progress)();
  void (*overlay_loader_status_get)(OverlayLoaderStatus* status);
  void (*overlay_dispatch_counters)(OverlayDispatchCounters* counters);
};

extern DiagOverlayHooks diag_overlay_hooks;
