// The access watch words, clear until a watching subsystem sets them.
#include "core/mem/access_watch.h"

// The channel starts at -1 because 0 is a valid channel number.
DmaActivity dma_activity = {0, -1, 0, 0, 0};
void (*overlay_pre_store_hook)(uint32_t, uint32_t) = nullptr;
uint32_t overlay_capture_summary[64] = {};
int32_t overlay_datashard_recording = 0;
uint32_t diag_ram_store_watchers = 0;
uint32_t dbg_ram_read_trace_armed = 0;
uint32_t psx_mem_access_watch = 0;

// Changes one watcher's bit and keeps the others: 0b1010 with bit 0b0010 off becomes 0b1000.
void psx_mem_set_access_watch(uint32_t bit, bool on) {
  psx_mem_access_watch = on ? psx_mem_access_watch | bit : psx_mem_access_watch & ~bit;
}

// Pointer and watch bit change together; with the bit clear the inline paths would pass the hook
// by. Null removes both.
void overlay_set_pre_store_hook(void (*hook)(uint32_t, uint32_t)) {
  overlay_pre_store_hook = hook;
  psx_mem_set_access_watch(kAccessWatchPreStoreHook, hook != nullptr);
}

void overlay_set_datashard_recording(bool on) {
  overlay_datashard_recording = on ? 1 : 0;
  psx_mem_set_access_watch(kAccessWatchDataShard, on);
}

void dbg_set_ram_read_trace(bool armed) {
  dbg_ram_read_trace_armed = armed ? 1 : 0;
  psx_mem_set_access_watch(kAccessWatchRamReadTrace, armed);
}
