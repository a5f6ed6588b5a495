// Channel 2's display list: the GPU's walk callbacks, the start, cancel and
// end of a list, and the hold that runs the list inside the guest's CHCR
// store as if the CPU were stalled for it.
#include <algorithm>
#include <chrono>

#include "core/core.h"
#include "core/devices/device_table.h"
#include "core/hooks/diagnostics.h"
#include "core/timing/vblank.h"
#include "devices/dma/dma_state.h"
#include "gpu/gpu.h"
#include "platform/print.h"

GpuOtStats dma_ot_stats;

namespace {

constexpr uint8_t kTimelineListStart = 4;
constexpr uint8_t kTimelineListEnd = 5;

DmaHoldRecord hold_ring[kDmaHoldEntries];
DmaHoldTotals hold_totals;

void note_walk_size(uint64_t cycles) {
  GpuOtStats& s = dma_ot_stats;
  s.nodes_last = dma.walk.headers_read;
  s.words_last = dma.walk.words_read;
  s.cycles_last = cycles;
  s.nodes_max = std::max(s.nodes_max, s.nodes_last);
  s.words_max = std::max(s.words_max, s.words_last);
  s.cycles_max = std::max(s.cycles_max, s.cycles_last);
}

uint32_t gpu_translate(void*, uint32_t address) { return psx_mem_dma_word_offset(address); }
uint32_t gpu_read_word(void*, uint32_t address) { return psx_mem_read32(address); }

// The widescreen prescan checks each packet against the record it took at
// the list's start.
void gpu_header(void*, uint32_t address, uint32_t header) { gpu_ws_prescan_check_packet(address, header); }

bool gpu_packet(void*, uint32_t address, uint32_t word_count) {
  gpu_ws_prescan_check_packet_words(address, word_count);
  gpu_packet_index_step(address, int(word_count));
  return true;
}

void gpu_word(void*, uint32_t address, uint32_t word) {
  dma_activity.address = address;
  gpu_gp0_set_next_source_addr(address);
  gpu_gp0_write(word);
}

void gpu_end(void*, bool cut_short) {
  ++dma_ot_stats.completes;
  note_walk_size(psx_scheduler.cycle - dma_ot_stats.start_cycle);
  diagnostics_hooks.diag_gpu_timeline_push(kTimelineListEnd, int32_t(dma.walk.headers_read),
                                           int32_t(dma.walk.words_read));
  if (cut_short)
    platform_print_stderr("DMA ch2 list stopped after %u headers at 0x%06X (no end marker)\n", dma.walk.headers_read,
                          dma.walk.current);
  dma.ch[2].madr = cut_short ? dma.walk.current : kDmaListEnd;
  gpu_packet_index_clear();
  dma_complete_channel(2);
}

constexpr DmaLinkedListOps kGpuListOps = {gpu_translate, gpu_read_word, gpu_header, gpu_packet, gpu_word, gpu_end};

// While the hold stalls the CPU and no paced transfer runs beside the walk,
// nothing writes the list or looks at the GPU between the walk's steps: the
// walk's next event is its end, read ahead, and the devices step to it
// in chunks between their own events instead of a cycle at a time (the
// recorder would note the reads ahead, the conservative and budget modes step
// their own way). `elapsed` counts the cycles the walk was stepped by; the
// walk ends when it reaches `end`. A frame's host work may touch RAM: the
// hold advances no further than the next frame at a time, and a frame
// delivered since the reading ahead has the list read again.
struct HeldWalk {
  bool ahead;
  uint64_t elapsed;
  uint64_t end;
  uint64_t frames;
};
HeldWalk held;

bool list_alone_in_ram() {
  const EventScheduler& s = psx_scheduler;
  return !psx_recorder_mode && !s.conservative && !s.run_until_active && !dma.paced[0].active &&
         !dma.paced[1].active && !dma.cdrom.active;
}

void read_ahead_to_end() {
  held.end = held.elapsed + dma_list_walk_cycles_to_end(&dma.walk, &kGpuListOps, nullptr);
  held.frames = psx_vblank_raised();
}

bool hold_allowed() {
  return !psx_scheduler.in_step && !psx_recorder_replaying && !psx_scheduler.renderpass_active;
}

bool walk_running() { return dma.walk.active && dma_channel_busy(2) && dma_channel_enabled(2); }

// Guest time by d cycles, with the pending batch folded in first.
void advance_guest_time(uint32_t d) {
  EventScheduler& s = psx_scheduler;
  if (s.batch) {
    const uint32_t b = s.batch;
    s.batch = 0;
    s.batch_limit = 0;
    if (b + d < d) {
      s.cycle += b;
      if (psx_sched_events_due()) psx_sched_run_events();
    } else {
      d += b;
    }
  }
  if (s.conservative || psx_recorder_replaying) {
    psx_sched_add_cycles(d);
  } else {
    s.cycle += d;
    if (psx_sched_events_due()) psx_sched_run_events();
  }
}

// Guest time the hold advances by: to the walk's end or the next frame,
// whichever comes first, less what the devices have still to step up to now
// and the pending batch; with a frame due or little left, the walk's wait.
uint32_t hold_advance() {
  const uint32_t wait = dma_gpu_list_wait();
  if (!held.ahead) return wait;
  const EventScheduler& s = psx_scheduler;
  const int64_t lag = int64_t(s.cycle + s.batch) - int64_t(s.last_stepped);
  const int64_t to = std::min<int64_t>(wait, psx_vblank_cycles_left());
  return lag >= 0 && to > lag + 1 ? uint32_t(to - lag) : dma_list_walk_wait(&dma.walk);
}

void hold() {
  held.ahead = list_alone_in_ram();
  if (held.ahead) read_ahead_to_end();
  const uint64_t t0 = psx_scheduler.cycle;
  const auto h0 = std::chrono::steady_clock::now();
  const uint32_t w0 = dma.walk.words_read;
  uint32_t steps = 0;
  while (walk_running()) {
    const uint32_t words_before = dma.walk.words_read;
    advance_guest_time(hold_advance());
    // The devices step to now, unless advancing ran them to now already: a
    // second run would only set the deadline it set.
    if (psx_scheduler.run_until_active || psx_scheduler.last_stepped != psx_scheduler.cycle) psx_sched_run_events();
    ++steps;
    if (dma.walk.active && dma.walk.words_read == words_before) break;
  }
  // A walk left running answers with its own wait again.
  if (held.ahead && dma.walk.active) devices_kept_answers.stale |= polled_slot_bit(kSlotDma);
  held.ahead = false;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - h0).count();
  const uint32_t host_us = uint32_t(std::min<int64_t>(us, 0xFFFFFFFF));
  const bool in_exc = psx_irq_in_exception() != 0;
  DmaHoldTotals& t = hold_totals;
  DmaHoldRecord& r = hold_ring[t.count & (kDmaHoldEntries - 1)];
  r = {t.count,
       t0,
       uint32_t(psx_scheduler.cycle - t0),
       dma.walk.words_read - w0,
       steps,
       host_us,
       psx_trace_frame(),
       last_store_pc,
       dma.ch[2].madr,
       uint8_t(in_exc),
       dma.walk.active};
  ++t.count;
  t.held_cycles += r.held_cycles;
  t.host_us += host_us;
  t.words += r.words;
  t.steps += steps;
  if (in_exc) {
    ++t.exc_count;
    t.exc_held_cycles += r.held_cycles;
    t.exc_host_us += host_us;
  }
}

}  // namespace

void dma_gpu_list_start() {
  DmaChannelRegs& c = dma.ch[2];
  if ((c.chcr & 0x601) != 0x401) return dma_complete_channel(2);
  if (dma.walk.active) {
    ++dma_ot_stats.starts_dropped;
  } else {
    const uint32_t start = psx_mem_dma_word_offset(c.madr);
    gpu_packet_index_reset();
    gpu_ws_prescan_display_list(start);
    dma_list_walk_begin(&dma.walk, start, kDmaGpuHeaderLimit);
    diagnostics_hooks.diag_gpu_timeline_push(kTimelineListStart, int32_t(start), 0);
    diagnostics_hooks.diag_event_ring_push(kEventDmaSched, 2, c.chcr);
    ++dma_ot_stats.starts;
    dma_ot_stats.start_cycle = psx_scheduler.cycle;
    dma_ot_stats.polls = 0;
  }
  while (dma_instant() && dma.walk.active) dma_list_walk(&dma.walk, 0xFFFFFFFF, &kGpuListOps, nullptr);
  if (hold_allowed()) hold();
}

void dma_gpu_list_cancel() {
  GpuOtStats& s = dma_ot_stats;
  const uint64_t cycles = psx_scheduler.cycle - s.start_cycle;
  note_walk_size(cycles);
  s.cancels_ring[s.cancel_ring_count & 7] = {last_store_pc,          dma.ch[2].chcr, dma.walk.headers_read,
                                             dma.walk.words_read,    uint32_t(std::min<uint64_t>(cycles, 0xFFFFFFFF)),
                                             s.polls};
  ++s.cancel_ring_count;
  ++s.cancels;
  gpu_packet_index_clear();
  dma_list_walk_clear(&dma.walk);
}

uint32_t dma_gpu_list_wait() {
  if (!held.ahead || !dma.walk.active) return dma_list_walk_wait(&dma.walk);
  if (held.elapsed >= held.end || held.frames != psx_vblank_raised()) read_ahead_to_end();
  return uint32_t(held.end - held.elapsed);
}

void dma_gpu_list_step(uint32_t n) {
  held.elapsed += n;
  DmaActivityScope scope(2, dma.walk.current, dma.ch[2].bcr, dma_start_pc[2]);
  dma_list_walk(&dma.walk, n, &kGpuListOps, nullptr);
}

void dma_gpu_list_note_chcr_read() {
  ++dma_ot_stats.reads_total;
  if (!dma.walk.active) return;
  ++dma_ot_stats.reads_in_walk;
  ++dma_ot_stats.polls;
}

void dma_gpu_ot_stats(GpuOtStats* out) {
  if (!out) return;
  *out = dma_ot_stats;
  out->active = dma.walk.active;
  out->initiator_pc = dma_start_pc[2];
}

void dma_hold_snapshot(DmaHoldTotals* totals, const DmaHoldRecord** ring) {
  if (totals) *totals = hold_totals;
  if (ring) *ring = hold_ring;
}
