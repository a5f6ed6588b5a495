// What each channel does once started: the immediate transfers (GPU blocks,
// SPU, PIO, OTC), the paced MDEC and CD-ROM transfers and host block writes.
#include <algorithm>

#include "core/core.h"
#include "core/hooks/cdrom.h"
#include "core/hooks/diagnostics.h"
#include "core/hooks/overlay.h"
#include "devices/dma/dma_state.h"
#include "devices/mdec/mdec.h"
#include "devices/spu/spu.h"
#include "gpu/gpu.h"

namespace {

constexpr uint32_t kMdecOutCyclesPerWord = 14;
constexpr uint32_t kSpuCyclesPerWord = 48;
constexpr uint16_t kAudioEventDmaToSpu = 8;
constexpr uint16_t kAudioEventDmaFromSpu = 11;

// Decides whether data written at this offset is passed on to overlay capture and the CD read log.
// The excluded range is half open: kUnreportedRamEnd itself is reported.
bool reported_ram(uint32_t offset) { return offset < kUnreportedRamStart || offset >= kUnreportedRamEnd; }

// An unsigned sum that wrapped is smaller than either operand: 0xFFFFFFF0 + 0x20 gives 0x10, so
// the result is held at 0xFFFFFFFF.
uint32_t sat_add(uint32_t a, uint32_t b) { return a + b < a ? 0xFFFFFFFF : a + b; }

// Ends a channel that moved `words` at once: now, or by its timer.
void finish_immediate(uint32_t n, uint32_t words, uint32_t countdown) {
  // The data has already moved by now; only the completion can be delayed. With no words there is
  // nothing to wait for.
  if (words == 0 || dma_instant()) return dma_complete_channel(n);
  dma.timers[n] = {1, words, countdown};
  dma_timers_maybe_running = true;
  diagnostics_hooks.diag_event_ring_push(kEventDmaSched, uint8_t(n), dma.ch[n].chcr);
}

void start_gpu_block() {
  DmaChannelRegs& c = dma.ch[2];
  const uint32_t sync = dma_sync_mode(2);
  // Block size times block count: a BCR of 0x00080010 gives 16 * 8 = 128 words. Unlike a zero
  // count in start_otc, a zero half here means no words at all.
  const uint32_t product = (c.bcr & 0xFFFF) * (c.bcr >> 16);
  uint32_t address = dma_ram_offset(c.madr);
  uint32_t words = 0;
  if (c.chcr & kChcrFromRam) {
    words = sync == 1 ? product : dma_block_count(2);
    for (uint32_t i = 0; i < words; ++i) {
      dma_activity.address = address;
      const uint32_t word = psx_mem_read32(address);
      // Set before the write, so that the GPU has the source address when the word arrives.
      gpu_gp0_set_next_source_addr(address);
      gpu_gp0_write(word);
      address = dma_step(2, address);
    }
  } else if (sync == 1) {
    // Reading from the GPU moves data only in sync mode 1. In other modes words stays 0 and
    // finish_immediate completes the channel at once.
    words = product;
    for (uint32_t i = 0; i < words; ++i) {
      dma_activity.address = address;
      psx_mem_write32(address, gpu_read_data());
      address = dma_step(2, address);
    }
  }
  c.madr = address;
  finish_immediate(2, words, words);
}

void start_spu() {
  DmaChannelRegs& c = dma.ch[4];
  const uint32_t words = dma_block_count(4);
  const uint32_t start = dma_ram_offset(c.madr);
  const bool to_spu = c.chcr & kChcrFromRam;
  uint32_t address = start;
  for (uint32_t i = 0; i < words; ++i) {
    dma_activity.address = address;
    if (to_spu)
      spu_transfer_write_word(psx_mem_read32(address));
    else
      psx_mem_write32(address, spu_transfer_read_word());
    address = dma_step(4, address);
  }
  diagnostics_hooks.diag_audio_event(to_spu ? kAudioEventDmaToSpu : kAudioEventDmaFromSpu, words, start);
  c.madr = address;
  // Widened to 64 bits because the product passes 32 bits from 89478486 words on; the countdown is
  // then capped instead of wrapping to a short one.
  const uint64_t cycles = uint64_t(words) * kSpuCyclesPerWord;
  finish_immediate(4, words, uint32_t(std::min<uint64_t>(cycles, 0xFFFFFFFF)));
}

void start_pio() {
  DmaChannelRegs& c = dma.ch[5];
  const uint32_t words = dma_block_count(5);
  uint32_t address = dma_ram_offset(c.madr);
  for (uint32_t i = 0; i < words; ++i) {
    dma_activity.address = address;
    if (c.chcr & kChcrFromRam)
      psx_mem_read32(address);
    else
      psx_mem_write32(address, 0);
    address = dma_step(5, address);
  }
  c.madr = address;
  dma_complete_channel(5);
}

// Each entry links to the one below it; the last holds the end marker.
void start_otc() {
  // A zero count stands for 0x10000 entries.
  const uint32_t entries = (dma.ch[6].bcr & 0xFFFF) ? (dma.ch[6].bcr & 0xFFFF) : 0x10000;
  const uint32_t mask = psx_memory_map.ram_mask;
  uint32_t a = dma.ch[6].madr & mask & 0x7FFFFF;
  // Stops one entry short, as the last gets the end marker instead of a link. With MADR 0x1000C
  // and 4 entries, the links go to 0x1000C, 0x10008 and 0x10004, and the marker to 0x10000.
  for (uint32_t i = 0; i + 1 < entries; ++i) {
    dma_activity.address = a & 0x7FFFFC;
    // The stored link keeps 24 bits, while the next address to write is also cut to the RAM size.
    // At address 0 the link is 0xFFFFFC, but writing goes on at the top word of RAM.
    psx_mem_write32(a & 0x7FFFFC, (a - 4) & 0xFFFFFC);
    a = (a - 4) & mask & 0x7FFFFC;
  }
  dma_activity.address = a & 0x7FFFFC;
  psx_mem_write32(a & 0x7FFFFC, kDmaListEnd);
  dma_complete_channel(6);
}

void start_paced(uint32_t n) {
  DmaPacedTransfer& p = dma.paced[n];
  // A second start must not reset the progress of a running transfer.
  if (p.active) return;
  p = {1, 1, dma_block_count(n), dma_block_count(n), 0, 0};
}

// Clears the transfer and its timer before completing, so no active transfer is left when
// dma_complete_channel runs.
void end_cdrom() {
  dma.cdrom = {};
  dma.timers[3] = {};
  dma_complete_channel(3);
}

void start_cdrom() {
  DmaChannelRegs& c = dma.ch[3];
  // This direction moves nothing: the start bits are dropped and the channel is not completed.
  if (c.chcr & kChcrFromRam) {
    c.chcr &= ~(kChcrStart | kChcrTrigger);
    return;
  }
  if (dma.cdrom.active) return;
  // A zero block size takes the word count from the CD-ROM hook.
  const uint32_t words = (c.bcr & 0xFFFF) ? dma_block_count(3) : cdrom_hooks.cdrom_dma_sector_words();
  dma.cdrom = {1, 0, words, words, 0, dma_ram_offset(c.madr)};
  dma_cdrom_history_open(words);
  // Ends here instead of waiting for sector data, and still leaves a history record.
  if (words == 0) {
    dma_cdrom_history_close(true);
    end_cdrom();
  }
}

void mdec_in_forward(DmaPacedTransfer& p, uint32_t& address, uint32_t allowed, uint32_t& moved) {
  const uint8_t* ram = psx_mem_ram();
  const uint32_t ram_size = psx_mem_ram_size();
  while (p.remaining && moved < allowed && mdec_input_ready()) {
    // mdec_dma_write reads straight from host memory, so a run must not cross the end of RAM. From
    // 16 bytes below the end at most 4 words go, and dma_ram_offset then yields the address for
    // the next run.
    const uint32_t run = std::min({p.remaining, allowed - moved, (ram_size - address) / 4});
    const uint32_t taken = mdec_dma_write(ram + address, run);
    // Without this, a feed that takes nothing would loop forever.
    if (taken == 0) break;
    moved += taken;
    p.remaining -= taken;
    address = dma_ram_offset(address + 4 * taken);
  }
}

}  // namespace

// Channels 0, 1 and 3 only set up their state here, and dma_mdec_step and dma_cdrom_step move the
// words later. The others move all their data before returning.
void dma_run_start(uint32_t n) {
  switch (n) {
    case 0:
    case 1: return start_paced(n);
    case 2: return start_gpu_block();
    case 3: return start_cdrom();
    case 4: return start_spu();
    case 5: return start_pio();
    default: return start_otc();
  }
}

void dma_mdec_step(uint32_t n, uint32_t cycles) {
  DmaPacedTransfer& p = dma.paced[n];
  DmaChannelRegs& c = dma.ch[n];
  if (!p.active || !dma_channel_busy(n) || !dma_channel_enabled(n)) return;
  const bool input = n == 0;
  // Channel 0 has to read from RAM and channel 1 has to write to it. A mismatch skips the copying
  // and goes straight to completion.
  const bool wrong_direction = input != bool(c.chcr & kChcrFromRam);
  if (!wrong_direction) {
    // Leaves before credit is added, so time spent waiting for the MDEC does not build up into a
    // burst.
    if (!(input ? mdec_input_ready() : mdec_output_ready())) return;
    const uint32_t cost = input ? 1 : kMdecOutCyclesPerWord;
    p.credit = sat_add(p.credit, cycles);
    if (p.credit < cost) return;
    // For output, 100 cycles of credit allow 7 words; if all 7 move, they cost 98 and 2 carry over
    // to the next step.
    const uint32_t allowed = p.credit / cost;
    uint32_t address = dma_ram_offset(c.madr);
    uint32_t moved = 0;
    if (input && !(c.chcr & kChcrBackward)) {
      mdec_in_forward(p, address, allowed, moved);
    } else if (input) {
      for (; p.remaining && moved < allowed && mdec_input_ready(); ++moved, --p.remaining) {
        mdec_write_command_word(psx_mem_read32(address));
        address = dma_step(0, address);
      }
    } else {
      DmaActivityScope scope(1, address, c.bcr, dma_start_pc[1]);
      for (; p.remaining && moved < allowed && mdec_output_ready(); ++moved, --p.remaining) {
        dma_activity.address = address;
        psx_mem_write32(address, mdec_read_output_word());
        address = dma_step(1, address);
      }
    }
    if (moved) {
      p.credit -= moved * cost;
      // The next step resumes from MADR, so progress has to be stored even when words remain.
      c.madr = address;
    }
    if (p.remaining) return;
  }
  // Has to precede the clearing of p, which wipes the total.
  if (input) mdec_dma_in_finished(c.madr, p.total);
  p = {};
  dma.timers[n] = {};
  dma_complete_channel(n);
}

void dma_cdrom_step(uint32_t cycles) {
  DmaCdromTransfer& t = dma.cdrom;
  DmaChannelRegs& c = dma.ch[3];
  if (!t.active || !dma_channel_busy(3) || (c.chcr & kChcrFromRam) || !dma_channel_enabled(3) ||
      !cdrom_hooks.cdrom_dma_data_ready())
    return;
  t.credit = sat_add(t.credit, cycles);
  DmaActivityScope scope(3, dma_activity.address, c.bcr, dma_start_pc[3]);
  uint32_t address = dma_ram_offset(c.madr);
  const uint32_t ram_size = psx_mem_ram_size();
  // Holds only until the first word has moved, so the old contents can be preserved before they
  // are overwritten. The length is clipped at the end of RAM.
  if (t.remaining == t.total && t.remaining > 0 && reported_ram(address)) {
    const uint32_t length = uint32_t(std::min<uint64_t>(uint64_t(t.total) * 4, ram_size - address));
    overlay_hooks.overlay_capture_preserve_range(address, length);
  }
  uint32_t moved = 0;
  // Each word costs one cycle of credit; what is left stays for the next step.
  while (moved < t.credit && t.remaining && cdrom_hooks.cdrom_dma_data_ready()) {
    const uint32_t word = cdrom_hooks.cdrom_dma_read_word();
    dma_activity.address = address;
    psx_mem_write32(address, word);
    if (dma_cdrom_history_is_open()) dma_cdrom_history_word(word);
    psx_mem_mark_code_dirty(address, 4);
    address = dma_step(3, address);
    --t.remaining;
    ++moved;
  }
  t.credit -= moved;
  c.madr = address;
  if (t.remaining) return;
  // Comes after MADR is stored, which the record reads as its final address, and before end_cdrom,
  // so the recorded DICR and I_STAT are those before completion.
  dma_cdrom_history_close(true);
  const uint32_t start = t.start;
  // A backward transfer fills memory below its start, so start and length would not describe the
  // loaded range.
  if (!(c.chcr & kChcrBackward) && t.total && start < ram_size && reported_ram(start)) {
    const uint32_t length = uint32_t(std::min<uint64_t>(uint64_t(t.total) * 4, ram_size - start));
    const int32_t lba = cdrom_hooks.cdrom_setloc_lba();
    if (lba >= 0) dma_cd_read_log_append(lba, start, length);
    overlay_hooks.overlay_capture_note_load(start, length, psx_mem_ram() + start);
  }
  end_cdrom();
}

// Makes every check before the first write, so a false return leaves RAM unchanged. A negative tag
// keeps the block out of the CD read log, but overlay capture is still told.
bool dma_write_ram_block(uint32_t address, const uint32_t* data, uint32_t length, int32_t tag) {
  const uint32_t ram_size = psx_mem_ram_size();
  if (address % 4 || length % 4) return false;
  if (length == 0) return address < ram_size;
  // Comparing with the space left avoids overflow in address + length. With 0x200000 bytes of RAM,
  // 0x20 bytes at 0x1FFFF0 are refused because only 0x10 remain.
  if (!data || address >= ram_size || length > ram_size - address) return false;
  DmaActivityScope scope(3, address, length / 4, dma_activity.pc);
  const bool reported = reported_ram(address);
  if (reported) overlay_hooks.overlay_capture_preserve_range(address, length);
  for (uint32_t i = 0; i < length / 4; ++i) {
    dma_activity.address = address + 4 * i;
    psx_mem_write32(address + 4 * i, data[i]);
  }
  psx_mem_mark_code_dirty(address, length);
  if (reported) {
    if (tag >= 0) dma_cd_read_log_append(tag, address, length);
    overlay_hooks.overlay_capture_note_load(address, length, psx_mem_ram() + address);
  }
  return true;
}
