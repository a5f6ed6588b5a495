// Neutral overlay layer until native overlays land: nothing is loaded, so no
// native code ever runs, no shadow run exists and no hook is installed.
#include "overlay/overlay.h"

// No cache exists to open.
void overlay_startup(const std::vector<std::string>&, const GameConfig&, uint32_t) {}

int32_t overlay_unit_depth = 0;

int32_t overlay_native_try_call(GuestContext*, uint32_t) { return 0; }
int32_t overlay_native_try_call_from_interp(GuestContext*, uint32_t) { return 0; }
int32_t overlay_pc_has_candidate(uint32_t) { return 0; }
int32_t overlay_in_shadow() { return 0; }

int32_t overlay_shadow_request_escape() { return 0; }
void overlay_escape_flush(uint64_t) {}
void overlay_escape_flush_now() {}

void overlay_decision_cache_invalidate() {}
void overlay_blacklist_self_mod(uint32_t, uint32_t) {}
void overlay_after_state_load() {}

void overlay_datashard_note_read(uint32_t, uint32_t) {}
void overlay_datashard_note_write(uint32_t, uint32_t) {}
void overlay_datashard_poison_dma() {}
void overlay_datashard_poison_thread() {}

int32_t overlay_fp_log_enabled() { return 0; }
void overlay_fp_log_begin(OverlayFpSnapshot*, const GuestContext*) {}
void overlay_fp_log_record(uint32_t, const OverlayFpSnapshot*, const GuestContext*, int32_t) {}
uint32_t overlay_last_crc(uint32_t, uint8_t* flag) {
  if (flag) *flag = 0;
  return 0;
}

const void* overlay_host_services_init() { return nullptr; }
const char* overlay_arch_tag() { return "linux-x64"; }
int32_t overlay_find_gcc_on_path() { return 0; }

void overlay_capture_preserve_range(uint32_t, uint32_t) {}
void overlay_capture_note_load(uint32_t, uint32_t, const uint8_t*) {}
