// The register file, DICR's interrupt rules, the start, abort and completion
// of a channel, the scheduler step and the reset.
#include "devices/dma/dma_registers.h"

#include <algorithm>
#include <cstdio>

#include "core/core.h"
#include "core/hooks/cdrom.h"
#include "core/hooks/diagnostics.h"
#include "devices/dma/dma_state.h"
#include "devices/mdec/mdec.h"

// Decodes guest accesses to the DMA registers, starts and aborts channels, and turns their
// completions into interrupts. A CHCR write that covers the start bit leads to dma_start_channel
// or dma_abort_channel; a start hands over to the transfer or list routines, and dma_advance then
// moves whatever is in flight with each scheduler step until a timer runs out into
// dma_complete_channel. All of it works on the shared dma state. The two maybe flags let idle
// steps and queries return early, so code that puts work in flight has to set them.
DmaState dma;
bool dma_maybe_in_flight = false;
bool dma_timers_maybe_running = false;
uint32_t dma_start_pc[kDmaChannels];

namespace {

constexpr uint32_t kDmaBase = 0x1F801080;
constexpr uint32_t kDpcrAddress = 0x1F8010F0;
// Each channel's enable bit is the top bit of its nibble, and every nibble here is below 8, so no
// channel can start until the guest writes DPCR.
constexpr uint32_t kDpcrReset = 0x07654321;
// The flags in bits 24-30 are left out because writing a one clears them, and bit 31 because it is
// worked out on each read.
constexpr uint32_t kDicrWritable = 0x00FF807F;

// Bit 31 is set by the force bit, or by the master bit together with at least one flag: 0x01800000
// reads as 0x81800000, while 0x00800000 reads unchanged.
uint32_t dicr_read_value(uint32_t d) {
  const bool master_flag = (d & kDicrMaster) && (d & kDicrFlags);
  return d | (((d & kDicrForce) || master_flag) ? 0x80000000u : 0);
}

bool dicr_line_high(uint32_t d) { return dicr_read_value(d) >> 31; }

void raise_dma_irq() { psx_irq_raise(kIrqDma, int((dma.dicr >> 24) & 0x7F)); }

void write_dicr(uint32_t value, uint32_t mask) {
  const uint32_t old = dma.dicr;
  // Taken before the store and a possible raise, so that the trace shows the state the write
  // found.
  const uint32_t before = dicr_read_value(old);
  const uint32_t i_stat = psx_memory_map.i_stat;
  const uint32_t w = mask & kDicrWritable;
  const uint32_t written = (old & ~w) | (value & w);
  // A one written to a flag clears it and a zero keeps it: with 0x05800000 stored, a full write of
  // 0x01800000 leaves 0x04800000.
  dma.dicr = written & ~(value & mask & kDicrFlags);
  // Only a rising edge of the line raises.
  if (!dicr_line_high(old) &&
      ((value & w & kDicrForce) || ((written & kDicrMaster) && (dma.dicr & kDicrFlags))))
    raise_dma_irq();
  dma_trace_dicr_write(value, mask, before, i_stat);
}

void write_chcr(uint32_t n, uint32_t value, uint32_t mask) {
  uint32_t& chcr = dma.ch[n].chcr;
  chcr ^= (value ^ chcr) & mask;
  // A narrow store that misses bit 24 changes the register but neither starts nor aborts. One that
  // covers it with a zero aborts the channel.
  if (!(mask & kChcrStart)) return;
  if (value & kChcrStart)
    dma_start_channel(n);
  else
    dma_abort_channel(n);
}

template <class F>
void take_min(uint32_t& best, F value) {
  best = std::min(best, uint32_t(value));
}

// Cycles until the paced transfers, the walk and the timers of the channels
// `counts` admits could end.
template <class Counts>
uint32_t cycles_to_irq(Counts counts) {
  uint32_t best = kNoDeviceEvent;
  // Counts one cycle for each word the credit does not yet cover: 20 words left with a credit of 5
  // give 15, and a credit of 20 or more gives 0.
  auto left = [](uint32_t remaining, uint32_t credit) { return remaining > credit ? remaining - credit : 0; };
  for (uint32_t c = 0; c < 2; ++c) {
    const DmaPacedTransfer& p = dma.paced[c];
    if (counts(c) && p.active && p.remaining) take_min(best, left(p.remaining, p.credit));
  }
  if (counts(3) && dma.cdrom.active && dma.cdrom.remaining) take_min(best, left(dma.cdrom.remaining, dma.cdrom.credit));
  // This is the wait for the walk's next step, which need not be its last, so the answer can come
  // earlier than the interrupt. An idle walk gives kNoDeviceEvent and does not lower the minimum.
  if (counts(2)) take_min(best, dma_list_walk_wait(&dma.walk));
  for (uint32_t c = 0; c < kDmaChannels; ++c)
    if (counts(c) && dma.timers[c].active) take_min(best, dma.timers[c].countdown);
  return best;
}

// Paced transfers, the list walk and completion countdowns are what a step
// moves; the device steps far more often than any of them runs.
bool anything_in_flight() {
  if (dma.paced[0].active | dma.paced[1].active | dma.cdrom.active | dma.walk.active) return true;
  if (!dma_timers_maybe_running) return false;
  for (const DmaCompletionTimer& t : dma.timers)
    if (t.active) return true;
  return false;
}

}  // namespace

// BCR 0x00040010 gives 0x10 * 4 = 64 words in sync mode 1 and 16 in the other modes. The largest
// product, 0x10000 * 0xFFFF, still fits in 32 bits.
uint32_t dma_block_count(uint32_t n) {
  const uint32_t bcr = dma.ch[n].bcr;
  const uint32_t size = (bcr & 0xFFFF) ? (bcr & 0xFFFF) : 0x10000;
  if (dma_sync_mode(n) != 1) return size;
  const uint32_t blocks = (bcr >> 16) ? (bcr >> 16) : 1;
  return size * blocks;
}

uint32_t dma_ram_offset(uint32_t address) { return address & psx_memory_map.ram_mask & 0x7FFFFC; }

uint32_t dma_step(uint32_t n, uint32_t offset) {
  // Adding 0x7FFFFC and masking steps back by 4: 0x100 becomes 0x8000FC, then 0xFC. Either
  // direction wraps at the ends of RAM instead of leaving it.
  return dma_ram_offset(offset + ((dma.ch[n].chcr & kChcrBackward) ? 0x7FFFFCu : 4u));
}

bool dma_instant() { return psx_scheduler.renderpass_active != 0; }

uint32_t dma_dicr_value() { return dicr_read_value(dma.dicr); }
uint32_t dma_dpcr_value() { return dma.dpcr; }

uint32_t dma_read_register(uint32_t address) {
  if (address == kDicrAddress) return dma_dicr_value();
  if (address == kDpcrAddress) return dma.dpcr;
  if (address & 3 || address < kDmaBase) return 0;
  // Each channel has 16 bytes, so 0x1F8010A8 is channel 2, offset 8. DICR and DPCR would come out
  // as channel 7 and be refused, which is why they are matched first.
  const uint32_t n = (address - kDmaBase) >> 4;
  if (n >= kDmaChannels) return 0;
  switch (address & 0xF) {
    case 0: return dma.ch[n].madr;
    case 4: return dma.ch[n].bcr;
    case 8:
      if (n == 2) dma_gpu_list_note_chcr_read();
      return dma.ch[n].chcr;
    default: return 0;
  }
}

void dma_write_register(uint32_t address, uint32_t value, uint32_t mask) {
  if (address == kDicrAddress) return write_dicr(value, mask);
  if (address == kDpcrAddress) {
    dma.dpcr ^= (value ^ dma.dpcr) & mask;
    return;
  }
  if (address & 3 || address < kDmaBase) return;
  const uint32_t n = (address - kDmaBase) >> 4;
  if (n >= kDmaChannels) return;
  DmaChannelRegs& c = dma.ch[n];
  switch (address & 0xF) {
    case 0: c.madr ^= (value ^ c.madr) & mask; break;
    case 4: c.bcr ^= (value ^ c.bcr) & mask; break;
    case 8: write_chcr(n, value, mask); break;
    default: break;
  }
}

void dma_write_register_word(uint32_t address, uint32_t value) { dma_write_register(address, value, 0xFFFFFFFF); }

void dma_start_channel(uint32_t n) {
  DmaChannelRegs& c = dma.ch[n];
  if (!dma_channel_busy(n) || !dma_channel_enabled(n)) return;
  // Set before any work is made, as dma_advance returns early without it. If the start leaves
  // nothing in flight, the next step clears it again.
  dma_maybe_in_flight = true;
  c.chcr &= ~kChcrTrigger;
  // A zero word count on channel 3 takes the sector's size from the CD-ROM hook, not the 0x10000
  // words that dma_block_count would give.
  const bool cdrom_sector = n == 3 && (c.bcr & 0xFFFF) == 0;
  const uint32_t words = cdrom_sector ? cdrom_hooks.cdrom_dma_sector_words() : dma_block_count(n);
  dma_trace_start(n, words);
  diagnostics_hooks.diag_event_ring_push(kEventDmaKick, uint8_t(n), c.chcr);
  diagnostics_hooks.diag_event_ring_push(kEventEnq, uint8_t(n + 1), words);
  // A list is measured by its headers, not by BCR, so this path leaves before the length check.
  if (n == 2 && dma_sync_mode(2) == 2) {
    dma_start_pc[2] = last_store_pc;
    DmaActivityScope scope(2, c.madr, c.bcr, last_store_pc);
    dma_gpu_list_start();
    return;
  }
  // Sync mode 1 can exceed the limit: BCR 0x00100000 means 0x10000 * 16 = 0x100000 words. The save
  // record refuses transfers above the same limit.
  if (words > kMaxTransferWords) {
    char text[160];
    std::snprintf(text, sizeof text, "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                  int(n), words, c.madr, c.bcr, c.chcr);
    diagnostics_hooks.diag_fatal_halt(text);
  }
  dma_start_pc[n] = last_store_pc;
  DmaActivityScope scope(int32_t(n), c.madr, c.bcr, last_store_pc);
  dma_run_start(n);
}

// Drops the channel's work and its pending timer without completing it, so no DICR flag is set and
// no interrupt is raised. The in-flight flags are left for dma_advance to settle.
void dma_abort_channel(uint32_t n) {
  if (n < 2) dma.paced[n] = {};
  if (n == 3) {
    if (dma_cdrom_history_is_open()) dma_cdrom_history_close(false);
    dma.cdrom = {};
  }
  if (n == 2 && dma.walk.active) dma_gpu_list_cancel();
  dma.timers[n] = {};
}

void dma_complete_channel(uint32_t n) {
  DmaChannelRegs& c = dma.ch[n];
  // Clears the start and trigger bits, after which the channel no longer reads as busy.
  c.chcr &= 0xEEFFFFFF;
  const uint32_t before = dma.dicr;
  const uint32_t i_stat = psx_memory_map.i_stat;
  if ((dma.dicr >> (16 + n) & 1) && (dma.dicr & kDicrMaster)) {
    dma.dicr |= 1u << (24 + n);
    // With another channel's flag still pending the line is already high, so the new flag is
    // stored without a second raise.
    if (!dicr_line_high(before)) raise_dma_irq();
  }
  dma_trace_complete(n, dicr_read_value(before), i_stat);
  diagnostics_hooks.diag_event_ring_push(kEventDmaDone, uint8_t(n), c.chcr);
  diagnostics_hooks.diag_event_ring_push(kEventDeq, uint8_t(n + 1), c.chcr);
}

void dma_advance(uint32_t n) {
  if (n == 0 || !dma_maybe_in_flight) return;
  if (!anything_in_flight()) {
    dma_maybe_in_flight = false;
    return;
  }
  DmaActivityScope scope(-1, dma_activity.address, dma_activity.length, dma_activity.pc);
  // The steps are asked only for transfers in progress: most device steps
  // find none.
  if (dma.paced[0].active) dma_mdec_step(0, n);
  if (dma.paced[1].active) dma_mdec_step(1, n);
  // While DPCR disables channel 2 the walk is not stepped and keeps its position.
  if (dma.walk.active && dma_channel_busy(2) && dma_channel_enabled(2)) dma_gpu_list_step(n);
  if (dma.cdrom.active) dma_cdrom_step(n);
  if (!dma_timers_maybe_running) return;
  // A completion that arms another channel's timer sets the word again.
  dma_timers_maybe_running = false;
  for (uint32_t c = 0; c < kDmaChannels; ++c) {
    DmaCompletionTimer& t = dma.timers[c];
    if (!t.active) continue;
    if (t.countdown > n) {
      t.countdown -= n;
      dma_timers_maybe_running = true;
    } else {
      // Cleared before the completion runs, so a timer armed during it is not wiped.
      t = {};
      dma_complete_channel(c);
    }
  }
}

uint32_t dma_cycles_to_next_event() {
  if (!dma_maybe_in_flight) return kNoDeviceEvent;
  uint32_t best = kNoDeviceEvent;
  const DmaPacedTransfer& in = dma.paced[0];
  if (in.active && in.remaining && dma_channel_busy(0) && dma_channel_enabled(0)) {
    if (!(dma.ch[0].chcr & kChcrFromRam) || mdec_input_ready()) best = 1;
  }
  const DmaPacedTransfer& out = dma.paced[1];
  if (out.active && out.remaining && dma_channel_busy(1) && dma_channel_enabled(1)) {
    if (dma.ch[1].chcr & kChcrFromRam)
      best = 1;
    else if (mdec_output_ready())
      take_min(best, out.credit >= 14 ? 1 : 14 - out.credit);
  }
  if (dma.cdrom.active && dma.cdrom.remaining && dma_channel_busy(3) && dma_channel_enabled(3)) {
    if ((dma.ch[3].chcr & kChcrFromRam) || cdrom_hooks.cdrom_dma_data_ready()) take_min(best, 1);
  }
  if (dma.walk.active && dma_channel_busy(2) && dma_channel_enabled(2)) take_min(best, dma_gpu_list_wait());
  if (dma_timers_maybe_running)
    for (const DmaCompletionTimer& t : dma.timers)
      if (t.active) take_min(best, t.countdown);
  return best;
}

uint32_t dma_next_event_reach() {
  return dma.cdrom.active || dma.timers[3].active ? polled_slot_bit(kSlotCdrom) : 0;
}

uint32_t dma_cycles_to_next_irq(uint32_t i_mask) {
  if (!(i_mask & (1u << kIrqDma))) return kNoDeviceEvent;
  return cycles_to_irq([](uint32_t) { return true; });
}

uint32_t dma_cycles_to_next_flagged_irq(uint32_t i_mask) {
  if (!(i_mask & (1u << kIrqDma))) return kNoDeviceEvent;
  // The same test as in dma_complete_channel, so channels that would end without setting a flag
  // are passed over. The result is never earlier than that of dma_cycles_to_next_irq.
  return cycles_to_irq([](uint32_t c) { return (dma.dicr >> (16 + c) & 1) && (dma.dicr & kDicrMaster); });
}

bool dma_cdrom_channel_armed() {
  return dma.cdrom.active && dma_channel_busy(3) && !(dma.ch[3].chcr & kChcrFromRam) && dma_channel_enabled(3);
}

bool dma_gpu_list_active() { return dma.walk.active; }

void dma_reset() {
  dma = {};
  dma_maybe_in_flight = false;
  dma_timers_maybe_running = false;
  // Has to follow the clearing of dma, which would otherwise leave DPCR at zero.
  dma.dpcr = kDpcrReset;
  dma_records_reset();
}

namespace {
constexpr DeviceSection kDmaSections[] = {{.id = kSectionDma,
                                           .size = dma_state_size,
                                           .save = dma_save_state,
                                           .load = dma_load_state,
                                           .required_from = kStateOldestVersion}};
}  // namespace

constinit const DeviceEntry kDmaDevice = {
    .name = "dma",
    .registers = dma_register_lanes<dma_read_register, dma_write_register>(),
    .reset = dma_reset,
    .step = dma_advance,
    .cycles_to_next_event = dma_cycles_to_next_event,
    .cycles_to_next_irq = dma_cycles_to_next_irq,
    .cycles_to_next_wake = dma_cycles_to_next_flagged_irq,
    .events_count_down = true,
    .events_reach = polled_slot_bit(kSlotCdrom),  // channel 3 takes the CD-ROM's data
    .next_event_reach = dma_next_event_reach,
    .sections = kDmaSections,
    .snapshot = device_snapshot<DmaStateSnapshot, dma_state_snapshot>("dma_state"),
};
