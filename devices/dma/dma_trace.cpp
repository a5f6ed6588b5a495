// The trace ring, the CD-ROM transfer history and the CD read log.
#include <cstring>

#include "core/core.h"
#include "core/hooks/cdrom.h"
#include "devices/dma/dma_state.h"

namespace {

DmaTraceRecord trace_ring[kDmaTraceEntries];
// Counts every record since the last clear and is never capped. Its low bits pick the slot, so
// kDmaTraceEntries has to be a power of two.
uint64_t trace_count;

DmaCdromHistoryRecord history_ring[kDmaCdromHistoryEntries];
uint64_t history_count;
// The transfer in progress is built here and reaches history_ring only when it closes.
DmaCdromHistoryRecord history_open;
bool history_is_open;
// The slots below this hold records: a clear empties only those.
uint32_t history_slots_written;

struct CdReadLogEntry {
  int32_t lba;
  uint32_t dest;
  uint32_t size;
};
CdReadLogEntry read_log[kDmaCdReadLogEntries];
// Wraps from 65535 to 0 by its 16-bit width, with no mask. The log therefore has to hold 65536
// entries for the append to stay in bounds and agree with the mask in dma_cd_read_log_entry.
uint16_t read_log_index;
uint32_t read_log_total;

// Claims the next slot, overwriting the oldest record once the ring is full. The slot is zeroed
// first, so fields that a kind of record does not set read as 0 instead of keeping an older
// record's values.
DmaTraceRecord& next_trace(uint32_t kind) {
  DmaTraceRecord& r = trace_ring[trace_count & (kDmaTraceEntries - 1)];
  r = {};
  r.seq = trace_count++;
  r.frame = psx_trace_frame();
  r.kind = kind;
  r.dpcr = dma.dpcr;
  r.func = psx_exec_current_function;
  r.pc = last_store_pc;
  return r;
}

void fill_channel(DmaTraceRecord& r, uint32_t n) {
  r.ch = n;
  r.madr = dma.ch[n].madr;
  r.bcr = dma.ch[n].bcr;
  r.chcr = dma.ch[n].chcr;
}

CdromStateSnapshot cdrom_now() {
  CdromStateSnapshot s{};
  cdrom_hooks.cdrom_state_snapshot(&s);
  return s;
}

}  // namespace

const char* dma_trace_kind_name(uint32_t kind) {
  switch (kind) {
    case kDmaTraceStart: return "start";
    case kDmaTraceComplete: return "complete";
    case kDmaTraceDicrWrite: return "write";
    default: return "unknown";
  }
}

void dma_trace_start(uint32_t n, uint32_t words) {
  DmaTraceRecord& r = next_trace(kDmaTraceStart);
  fill_channel(r, n);
  r.words = words;
  // A start changes neither register here, so before and after are the same reading.
  r.dicr_before = r.dicr_after = dma_dicr_value();
  r.i_stat_before = r.i_stat_after = psx_memory_map.i_stat;
}

// The caller reads DICR and I_STAT before it changes them and passes them in. The after values are
// read here, so the call has to come once both registers are updated.
void dma_trace_complete(uint32_t n, uint32_t dicr_before, uint32_t i_stat_before) {
  DmaTraceRecord& r = next_trace(kDmaTraceComplete);
  fill_channel(r, n);
  r.dicr_before = dicr_before;
  r.dicr_after = dma_dicr_value();
  r.i_stat_before = i_stat_before;
  r.i_stat_after = psx_memory_map.i_stat;
}

void dma_trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before) {
  DmaTraceRecord& r = next_trace(kDmaTraceDicrWrite);
  // A register write belongs to no channel; 0 would read as channel 0.
  r.ch = 0xFFFFFFFF;
  r.reg = kDicrAddress;
  r.value = value;
  r.mask = mask;
  r.dicr_before = dicr_before;
  r.dicr_after = dma_dicr_value();
  r.i_stat_before = i_stat_before;
  r.i_stat_after = psx_memory_map.i_stat;
}

void dma_trace_clear() {
  // Only the entries written since the last clear hold anything.
  const uint64_t written = trace_count < kDmaTraceEntries ? trace_count : kDmaTraceEntries;
  std::memset(trace_ring, 0, sizeof(DmaTraceRecord) * written);
  trace_count = 0;
}

// Hands out the live ring, not a copy. The count may exceed the ring size; when it is not 0, the
// newest record is at (count - 1) & (kDmaTraceEntries - 1).
uint64_t dma_trace_ring(const DmaTraceRecord** out) {
  if (out) *out = trace_ring;
  return trace_count;
}

void dma_cdrom_history_open(uint32_t requested_words) {
  const CdromStateSnapshot s = cdrom_now();
  DmaCdromHistoryRecord& r = history_open;
  r = {};
  // The number is taken at open, so history_count already includes a transfer whose slot is not
  // yet written.
  r.seq = history_count++;
  r.frame_start = psx_trace_frame();
  r.start_addr = r.final_addr = dma_ram_offset(dma.ch[3].madr);
  r.requested_words = requested_words;
  r.bcr = dma.ch[3].bcr;
  r.chcr = dma.ch[3].chcr;
  r.dpcr = dma.dpcr;
  r.dicr_start = dma_dicr_value();
  r.i_stat_start = psx_memory_map.i_stat;
  r.func = psx_exec_current_function;
  r.pc = last_store_pc;
  r.lba = s.last_lba;
  r.sector_size = s.buffer_size ? s.buffer_size : s.last_size;
  r.sector_read_pos_start = s.buffer_pos;
  r.mode = s.last_mode ? s.last_mode : s.mode;
  r.sector_available_start = s.buffer_unread > 0;
  history_is_open = true;
}

// Keeps the first N and the last N words, N being kDmaCdromHistoryWords. After N + 1 words,
// first_words holds words 0 to N - 1 and last_words holds words 1 to N.
void dma_cdrom_history_word(uint32_t word) {
  DmaCdromHistoryRecord& r = history_open;
  ++r.moved_words;
  if (r.first_count < kDmaCdromHistoryWords) r.first_words[r.first_count++] = word;
  if (r.last_count == kDmaCdromHistoryWords) {
    // Drops the oldest word by moving the rest down one, which keeps last_words in transfer order.
    std::memmove(r.last_words, r.last_words + 1, sizeof r.last_words - sizeof r.last_words[0]);
    --r.last_count;
  }
  r.last_words[r.last_count++] = word;
}

void dma_cdrom_history_close(bool completed) {
  const CdromStateSnapshot s = cdrom_now();
  DmaCdromHistoryRecord& r = history_open;
  r.frame_end = psx_trace_frame();
  r.final_addr = dma_ram_offset(dma.ch[3].madr);
  r.dicr_end = dma_dicr_value();
  r.i_stat_end = psx_memory_map.i_stat;
  r.sector_read_pos_end = s.buffer_pos;
  r.sector_available_end = s.buffer_unread > 0;
  r.completed = completed;
  const uint32_t slot = uint32_t(r.seq & (kDmaCdromHistoryEntries - 1));
  history_ring[slot] = r;
  // A high-water mark: once the ring wraps to slot 0 it stays put, so a clear still covers the
  // older records above.
  if (slot >= history_slots_written) history_slots_written = slot + 1;
  history_is_open = false;
}

bool dma_cdrom_history_is_open() { return history_is_open; }

uint64_t dma_cdrom_history_ring(const DmaCdromHistoryRecord** out) {
  if (out) *out = history_ring;
  return history_count;
}

void dma_cdrom_history_clear() {
  std::memset(history_ring, 0, sizeof(DmaCdromHistoryRecord) * history_slots_written);
  history_slots_written = 0;
  history_open = {};
  history_count = 0;
  history_is_open = false;
}

void dma_cd_read_log_append(int32_t lba, uint32_t dest, uint32_t size) {
  read_log[read_log_index++] = {lba, dest, size};
  ++read_log_total;
}

uint32_t dma_cd_read_log_total() { return read_log_total; }

// On a hit, fills the outputs and returns the entry's size. For an index already overwritten or
// not yet written, it sets only lba, to -1, and returns the oldest index still held. With 65536
// entries and a total of 70000, that is 4464.
uint32_t dma_cd_read_log_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size) {
  const uint32_t oldest = read_log_total > kDmaCdReadLogEntries ? read_log_total - kDmaCdReadLogEntries : 0;
  if (index < oldest || index >= read_log_total) {
    if (lba) *lba = -1;
    return oldest;
  }
  const CdReadLogEntry& e = read_log[index & (kDmaCdReadLogEntries - 1)];
  if (lba) *lba = e.lba;
  if (dest) *dest = e.dest;
  if (size) *size = e.size;
  return e.size;
}

// The CD read log and its total are not touched.
void dma_records_reset() {
  dma_trace_clear();
  dma_cdrom_history_clear();
}
