// The access watch words, clear until a watching subsystem sets them.
#include "core/mem/access_watch.h"

DmaActivity dma_activity = {0, -1, 0, 0, 0};
void (*overlay_pre_store_hook)(uint32_t, uint32_t) = nullptr;
uint32_t overlay_capture_summary[64] = {};
int32_t overlay_datashard_recording = 0;
uint32_t diag_ram_store_watchers = 0;
uint32_t dbg_ram_read_trace_armed = 0;
