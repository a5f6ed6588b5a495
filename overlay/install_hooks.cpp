// What the overlay layer answers to the core.
#include "diag/hooks/overlay.h"
#include "overlay/overlay.h"
#include "savestate/hooks/overlay.h"

// Fills three hook tables by plain assignment: the core's overlay hooks, the savestate hooks and
// the diagnostic hooks. Their callers then reach the overlay layer through function pointers
// alone. Nothing is run or allocated here, and a second call stores the same pointers again. Most
// slots take a function directly; lambdas adapt the few whose signature or result differs, and
// they capture nothing, which is what lets them convert to plain function pointers.
void overlay_install_hooks() {
  overlay_hooks.overlay_native_try_call = overlay_native_try_call;
  overlay_hooks.overlay_interp_try_native = overlay_interp_try_native;
  overlay_hooks.overlay_pc_has_candidate = overlay_pc_has_candidate;
  overlay_hooks.overlay_in_shadow = overlay_in_shadow;
  overlay_hooks.overlay_shadow_request_escape = overlay_shadow_request_escape;
  overlay_hooks.overlay_escape_flush = overlay_escape_flush;
  overlay_hooks.overlay_escape_flush_now = overlay_escape_flush_now;
  overlay_hooks.overlay_decision_cache_invalidate = overlay_decision_cache_invalidate;
  overlay_hooks.overlay_blacklist_self_mod = overlay_blacklist_self_mod;
  overlay_hooks.overlay_after_state_load = overlay_after_state_load;
  overlay_hooks.overlay_fp_log_enabled = overlay_fp_log_enabled;
  // The slot names and the functions behind them differ for these two: begin takes the snapshot,
  // record pushes an entry.
  overlay_hooks.overlay_fp_log_begin = overlay_fp_snapshot;
  overlay_hooks.overlay_fp_log_record = overlay_fp_log_push;
  // The first argument is ignored, so the answer is the shared last CRC whatever the caller asks
  // about. A non-null flag is always cleared.
  overlay_hooks.overlay_last_crc = [](uint32_t, uint8_t* flag) -> uint32_t {
    if (flag) *flag = 0;
    return overlay_candidate_counters.last_crc;
  };
  overlay_hooks.overlay_host_services_init = []() -> const void* { return overlay_host_services_init(); };
  savestate_overlay_hooks.overlay_set_load_freeze = [](int32_t frozen) { overlay_set_load_freeze(frozen); };
  savestate_overlay_hooks.overlay_load_freeze = overlay_load_freeze;
  savestate_overlay_hooks.overlay_registered_count = overlay_registered_count;
  savestate_overlay_hooks.overlay_decisions_reset = overlay_decisions_reset;
  diag_overlay_hooks.overlay_native_in_progress = overlay_native_in_progress;
  // The initialiser is positional, so its order must follow the struct's fields. The registered
  // count is given twice, as second and as last value.
  diag_overlay_hooks.overlay_loader_status_get = [](OverlayLoaderStatus* status) {
    *status = {overlay_switches.active, overlay_registered_count(), overlay_checked_region_count(),
               overlay_candidate_counters.last_crc, overlay_file_found(), overlay_load_freeze(),
               overlay_registered_count()};
  };
  // Gathers one snapshot from the load count and two counter structs, again by position.
  diag_overlay_hooks.overlay_dispatch_counters = [](OverlayDispatchCounters* counters) {
    const OverlaySwitchCounters& k = overlay_switch_counters;
    const OverlayCandidateCounters& c = overlay_candidate_counters;
    *counters = {overlay_loads(), c.invalidations, c.revalidations, c.stale_blocked, k.dispatch_native,
                 k.dispatch_interp_fallback};
  };
  overlay_hooks.overlay_capture_preserve_range = overlay_capture_preserve_range;
  overlay_hooks.overlay_capture_note_load = overlay_capture_note_load;
  overlay_hooks.overlay_datashard_note_read = overlay_datashard_note_read;
  overlay_hooks.overlay_datashard_note_write = overlay_datashard_note_write;
  overlay_hooks.overlay_datashard_poison_dma = overlay_datashard_poison_dma;
  overlay_hooks.overlay_datashard_poison_thread = overlay_datashard_poison_thread;
}
