// Words the inline RAM paths of the bus, the interpreter and translated code
// test before a plain access: DMA in progress, the pre-store hook, the
// overlay-capture pages, a data-shard recording, the RAM store watchers and
// the RAM read trace. The subsystems that watch set them; while they are
// clear the paths make no call.
#pragma once

#include <cstdint>

// The DMA work in progress. A non-zero depth marks memory writes as DMA
// writes.
struct DmaActivity {
  int32_t depth;
  int32_t channel;  // -1 when none
  uint32_t address;
  uint32_t length;
  uint32_t pc;
};
extern DmaActivity dma_activity;

// Called first by the context write functions while native code runs; null
// otherwise. Set with overlay_set_pre_store_hook.
extern void (*overlay_pre_store_hook)(uint32_t address, uint32_t value);
// One bit per 4 KB page of the first 8 MB that holds any overlay-capture bit.
extern uint32_t overlay_capture_summary[64];
// Non-zero while a data-shard recording notes the reads and writes it sees.
// Set with overlay_set_datashard_recording.
extern int32_t overlay_datashard_recording;

// Non-zero while the parity watch or the memory-card write probe wants to see
// RAM stores; while it is 0 the bus makes neither call.
extern uint32_t diag_ram_store_watchers;

// RAM-read trace of the frame recorder: armed by the debug server's start,
// with dbg_set_ram_read_trace.
extern uint32_t dbg_ram_read_trace_armed;

// The watchers that want to see plain RAM accesses, one bit each, so that the
// inline paths test one word. Each bit follows its switch: the switch's owner
// calls psx_mem_set_access_watch whenever it changes.
constexpr uint32_t kAccessWatchRecorder = 1u << 0;      // the access recorder records or replays
constexpr uint32_t kAccessWatchDataShard = 1u << 1;     // a data-shard recording: halfwords and words
constexpr uint32_t kAccessWatchRamReadTrace = 1u << 2;  // the RAM read trace: word reads
constexpr uint32_t kAccessWatchPreStoreHook = 1u << 3;  // the pre-store hook: stores
constexpr uint32_t kAccessWatchRenderPass = 1u << 4;    // a render pass: stores
extern uint32_t psx_mem_access_watch;
void psx_mem_set_access_watch(uint32_t bit, bool on);

// The bits that keep a read or a store of `width` bytes off the plain path.
constexpr uint32_t psx_mem_read_watch_bits(uint32_t width) {
  return kAccessWatchRecorder | (width != 1 ? kAccessWatchDataShard : 0) | (width == 4 ? kAccessWatchRamReadTrace : 0);
}
constexpr uint32_t psx_mem_store_watch_bits(uint32_t width) {
  return kAccessWatchRecorder | (width != 1 ? kAccessWatchDataShard : 0) | kAccessWatchPreStoreHook |
         kAccessWatchRenderPass;
}

// Setters of the switches above that have no owner of their own below.
void overlay_set_pre_store_hook(void (*hook)(uint32_t address, uint32_t value));
void overlay_set_datashard_recording(bool on);
void dbg_set_ram_read_trace(bool armed);
