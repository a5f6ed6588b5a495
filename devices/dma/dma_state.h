// The controller's state and what its files share; not for other subsystems.
#pragma once

#include <cstdint>

#include "devices/dma/dma.h"

constexpr uint32_t kDmaChannels = 7;
constexpr uint32_t kChcrStart = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
constexpr uint32_t kChcrFromRam = 1u << 0;
constexpr uint32_t kChcrBackward = 1u << 1;
constexpr uint32_t kDicrMaster = 1u << 23;
constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrFlags = 0x7F000000;
constexpr uint32_t kDicrAddress = 0x1F8010F4;
constexpr uint32_t kMaxTransferWords = 0x80000;
// Guest RAM (as offsets) whose loads are never reported to the overlay
// capture layer or the CD read log.
constexpr uint32_t kUnreportedRamStart = 0x1C0000;
constexpr uint32_t kUnreportedRamEnd = 0x200000;

struct DmaChannelRegs {
  uint32_t madr;
  uint32_t bcr;
  uint32_t chcr;
};

struct DmaPacedTransfer {
  uint8_t active;
  uint8_t armed;
  uint32_t total;
  uint32_t remaining;
  uint32_t credit;
  uint32_t reserved;
};

struct DmaCdromTransfer {
  uint8_t active;
  uint8_t reserved;
  uint32_t total;
  uint32_t remaining;
  uint32_t credit;
  uint32_t start;  // RAM offset
};

struct DmaCompletionTimer {
  uint8_t active;
  uint32_t words;
  uint32_t countdown;
};

struct DmaState {
  DmaChannelRegs ch[kDmaChannels];
  uint32_t dpcr;
  uint32_t dicr;  // stored form, bit 31 never set
  DmaPacedTransfer paced[2];
  DmaCdromTransfer cdrom;
  DmaListWalk walk;
  DmaCompletionTimer timers[kDmaChannels];
};

extern DmaState dma;
// False only while no transfer, list walk or completion countdown is in
// flight: the scheduler steps and queries the controller every few dozen
// cycles, mostly while it is idle. A channel start and a loaded record set
// it; the step that finds nothing in flight clears it.
extern bool dma_maybe_in_flight;
// False only while no completion countdown runs: a channel that ends by its
// timer and a loaded record set it; the step that counts none down clears it.
extern bool dma_timers_maybe_running;
extern uint32_t dma_start_pc[kDmaChannels];
extern GpuOtStats dma_ot_stats;

inline bool dma_channel_enabled(uint32_t n) { return (dma.dpcr >> (4 * n + 3)) & 1; }
inline bool dma_channel_busy(uint32_t n) { return dma.ch[n].chcr & kChcrStart; }
inline uint32_t dma_sync_mode(uint32_t n) { return (dma.ch[n].chcr >> 9) & 3; }
// The word count of a start: the low half (0 meaning 0x10000), times the
// block count (0 meaning 1) in sync mode 1.
uint32_t dma_block_count(uint32_t n);
// MADR as a word-aligned RAM offset, and the step after each word.
uint32_t dma_ram_offset(uint32_t address);
uint32_t dma_step(uint32_t n, uint32_t offset);
// True when transfers complete at once (during a render-pass capture).
bool dma_instant();

// Marks DMA work in progress for the memory layer; restores what it found.
class DmaActivityScope {
 public:
  DmaActivityScope(int32_t channel, uint32_t address, uint32_t length, uint32_t pc) : saved_(dma_activity) {
    dma_activity = {saved_.depth + 1, channel, address, length, pc};
  }
  ~DmaActivityScope() { dma_activity = saved_; }
  DmaActivityScope(const DmaActivityScope&) = delete;
  DmaActivityScope& operator=(const DmaActivityScope&) = delete;

 private:
  DmaActivity saved_;
};

// Per-channel start routines and steps (dma_transfers.cpp).
void dma_run_start(uint32_t n);
void dma_mdec_step(uint32_t channel, uint32_t n);
void dma_cdrom_step(uint32_t n);

// Channel 2's list (dma_gpu_list.cpp).
void dma_gpu_list_start();
void dma_gpu_list_cancel();
void dma_gpu_list_step(uint32_t n);
// Cycles to the walk's next event: its wait, or inside the hold its end.
uint32_t dma_gpu_list_wait();
void dma_gpu_list_note_chcr_read();

// Records (dma_trace.cpp).
void dma_trace_start(uint32_t n, uint32_t words);
void dma_trace_complete(uint32_t n, uint32_t dicr_before, uint32_t i_stat_before);
void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before);
void dma_cdrom_history_open(uint32_t requested_words);
void dma_cdrom_history_word(uint32_t word);
void dma_cdrom_history_close(bool completed);
bool dma_cdrom_history_is_open();
void dma_cd_read_log_append(int32_t lba, uint32_t dest, uint32_t size);
void dma_records_reset();

// Event ring kinds of the DMA (the queue kinds are the ring's own).
enum DmaEventKind : uint16_t { kEventDmaKick = 5, kEventDmaDone = 6, kEventDmaSched = 8 };
