// The answers of a machine without native overlays.
#include "core/hooks/overlay.h"

// Zero means no native unit is running, which agrees with the defaults below, since neither native
// call hook runs one.
int32_t overlay_unit_depth = 0;

// Callers need no null test, because each slot holds a callable function from the start. The zero
// from the two native call hooks sends the address on to the interpreter, and the notes, flushes
// and log calls have empty bodies.
OverlayHooks overlay_hooks = {
    .overlay_native_try_call = [](GuestContext*, uint32_t) -> int32_t { return 0; },
    .overlay_interp_try_native = [](GuestContext*, uint32_t) -> int32_t { return 0; },
    .overlay_pc_has_candidate = [](uint32_t) -> int32_t { return 0; },
    .overlay_in_shadow = []() -> int32_t { return 0; },

    .overlay_shadow_request_escape = []() -> int32_t { return 0; },
    .overlay_escape_flush = [](uint64_t) {},
    .overlay_escape_flush_now = [] {},

    .overlay_decision_cache_invalidate = [] {},
    .overlay_blacklist_self_mod = [](uint32_t, uint32_t) {},
    .overlay_after_state_load = [] {},

    .overlay_datashard_note_read = [](uint32_t, uint32_t) {},
    .overlay_datashard_note_write = [](uint32_t, uint32_t) {},
    .overlay_datashard_poison_dma = [] {},
    .overlay_datashard_poison_thread = [] {},

    .overlay_fp_log_enabled = []() -> int32_t { return 0; },
    .overlay_fp_log_begin = [](OverlayFpSnapshot*, const GuestContext*) {},
    .overlay_fp_log_record = [](uint32_t, const OverlayFpSnapshot*, const GuestContext*, int32_t) {},
    .overlay_last_crc =
        [](uint32_t, uint8_t* flag) -> uint32_t {
      // The flag is an optional output: it is cleared when given, so a caller does not read an
      // unset byte beside the CRC of 0.
      if (flag) *flag = 0;
      return 0;
    },

    .overlay_host_services_init = []() -> const void* { return nullptr; },

    .overlay_capture_preserve_range = [](uint32_t, uint32_t) {},
    .overlay_capture_note_load = [](uint32_t, uint32_t, const uint8_t*) {},
};
