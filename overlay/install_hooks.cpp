// What the overlay layer answers to the core.
#include "overlay/overlay.h"

void overlay_install_hooks() {
  overlay_hooks.overlay_native_try_call = overlay_native_try_call;
  overlay_hooks.overlay_interp_try_native = overlay_interp_try_native;
  overlay_hooks.overlay_pc_has_candidate = overlay_pc_has_candidate;
  overlay_hooks.overlay_escape_flush = overlay_escape_flush;
  overlay_hooks.overlay_escape_flush_now = overlay_escape_flush_now;
  overlay_hooks.overlay_decision_cache_invalidate = overlay_decision_cache_invalidate;
  overlay_hooks.overlay_blacklist_self_mod = overlay_blacklist_self_mod;
  overlay_hooks.overlay_after_state_load = overlay_after_state_load;
  overlay_hooks.overlay_last_crc = [](uint32_t, uint8_t* flag) -> uint32_t {
    if (flag) *flag = 0;
    return overlay_candidate_counters.last_crc;
  };
  overlay_hooks.overlay_host_services_init = []() -> const void* { return overlay_host_services_init(); };
  overlay_hooks.overlay_capture_preserve_range = overlay_capture_preserve_range;
  overlay_hooks.overlay_capture_note_load = overlay_capture_note_load;
  overlay_hooks.overlay_datashard_note_read = overlay_datashard_note_read;
  overlay_hooks.overlay_datashard_note_write = overlay_datashard_note_write;
  overlay_hooks.overlay_datashard_poison_dma = overlay_datashard_poison_dma;
  overlay_hooks.overlay_datashard_poison_thread = overlay_datashard_poison_thread;
}
