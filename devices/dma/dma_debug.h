// What the DMA controller keeps for the debug commands: the trace ring, the
// CD-ROM transfer history, the CD read log, the list-walk statistics, the
// hold ring and the "dma_state" record.
#pragma once

#include <cstdint>

// ---- Trace ring of starts, completions and DICR writes ----

constexpr uint32_t kDmaTraceEntries = 16384;
enum DmaTraceKind : uint32_t { kDmaTraceStart = 'S', kDmaTraceComplete = 'C', kDmaTraceDicrWrite = 'W' };
struct DmaTraceRecord {
  uint64_t seq;
  uint32_t frame;
  uint32_t kind;
  uint32_t ch;  // 0xFFFFFFFF for a DICR write
  uint32_t words;
  uint32_t reg;
  uint32_t value;
  uint32_t mask;
  uint32_t madr, bcr, chcr;
  uint32_t dpcr;
  uint32_t dicr_before, dicr_after;
  uint32_t i_stat_before, i_stat_after;
  uint32_t func;
  uint32_t pc;
};
const char* dma_trace_kind_name(uint32_t kind);
void dma_trace_clear();
// Hands out the ring (slot seq & (kDmaTraceEntries - 1)); returns the count.
uint64_t dma_trace_ring(const DmaTraceRecord** out);

// ---- CD-ROM transfer history ----

constexpr uint32_t kDmaCdromHistoryEntries = 8192;
constexpr uint32_t kDmaCdromHistoryWords = 16;
struct DmaCdromHistoryRecord {
  uint64_t seq;
  uint32_t frame_start, frame_end;
  uint32_t start_addr, final_addr;
  uint32_t requested_words, moved_words;
  uint32_t bcr, chcr, dpcr;
  uint32_t dicr_start, dicr_end;
  uint32_t i_stat_start, i_stat_end;
  uint32_t func, pc;
  int32_t lba, sector_size, sector_read_pos_start, sector_read_pos_end;
  uint8_t mode, sector_available_start, sector_available_end, completed;
  uint8_t first_count, last_count;
  uint32_t first_words[kDmaCdromHistoryWords];
  uint32_t last_words[kDmaCdromHistoryWords];
};
uint64_t dma_cdrom_history_ring(const DmaCdromHistoryRecord** out);
void dma_cdrom_history_clear();

// ---- CD read log: loads into RAM by the CD-ROM channel and host services ----

constexpr uint32_t kDmaCdReadLogEntries = 65536;
uint32_t dma_cd_read_log_total();
// Fills the entry and returns its size; an index no longer (or not yet) in
// the log sets lba to -1 and returns the oldest index kept.
uint32_t dma_cd_read_log_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size);

// ---- GPU list statistics and the hold ring ----

struct GpuOtCancelRecord {
  uint32_t pc, chcr, nodes, words, cycles, polls;
};
struct GpuOtStats {
  uint64_t starts, starts_dropped, completes, cancels;
  uint32_t nodes_last, nodes_max, words_last, words_max;
  uint64_t cycles_last, cycles_max;
  uint64_t reads_total, reads_in_walk;
  uint32_t cancel_ring_count;
  GpuOtCancelRecord cancels_ring[8];
  uint32_t polls;
  uint64_t start_cycle;
  // Filled by dma_gpu_ot_stats only.
  uint32_t active;
  uint32_t initiator_pc;
};
void dma_gpu_ot_stats(GpuOtStats* out);

constexpr uint32_t kDmaHoldEntries = 4096;
struct DmaHoldRecord {
  uint64_t seq, cycle;
  uint32_t held_cycles, words, steps, host_us, frame, kick_pc, madr;
  uint8_t in_exc, still_active;
};
struct DmaHoldTotals {
  uint64_t count, held_cycles, host_us, words, steps, exc_count, exc_held_cycles, exc_host_us;
};
void dma_hold_snapshot(DmaHoldTotals* totals, const DmaHoldRecord** ring);

// ---- "dma_state" ----

struct DmaStateSnapshot {
  uint32_t dpcr;
  uint32_t dicr;
  struct Channel {
    uint32_t madr, bcr, chcr, active, remaining_words, cycles_accum;
  } channels[7];
};
void dma_state_snapshot(DmaStateSnapshot* out);
