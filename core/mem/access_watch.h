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

// Called first by the context write functions while native code runs; null otherwise.
extern void (*overlay_pre_store_hook)(uint32_t address, uint32_t value);
// One bit per 4 KB page of the first 8 MB that holds any overlay-capture bit.
extern uint32_t overlay_capture_summary[64];
// Non-zero while a data-shard recording notes the reads and writes it sees.
extern int32_t overlay_datashard_recording;

// Non-zero while the parity watch or the memory-card write probe wants to see
// RAM stores; while it is 0 the bus makes neither call.
extern uint32_t diag_ram_store_watchers;

// RAM-read trace of the frame recorder: armed by the debug server's start.
extern uint32_t dbg_ram_read_trace_armed;
