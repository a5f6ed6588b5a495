// The bus: address decoding for every width, cache isolation, the context
// access functions, host stores and the render-pass store path.
#include "core/exec/exec.h"
#include "core/hooks/debug.h"
#include "core/hooks/diagnostics.h"
#include "core/hooks/overlay.h"
#include "core/hooks/renderpass.h"
#include "core/mem/mem.h"
#include "core/mem/ram_store.h"
#include "core/mem/scph1001.h"
#include "core/mem/timed_read.h"
#include "core/pgxp/pgxp.h"
#include "core/run/run.h"
#include "platform/platform.h"

namespace {

// Short name for the shared memory map, so every function here works on the same RAM, scratchpad,
// ROM and cache control word.
GuestMemoryMap& m = psx_memory_map;

// Any width other than 4 or 2 is taken as a single byte, here and in the helpers below.
uint32_t load_width(const uint8_t* p, uint32_t width) {
  if (width == 4) return psx_load32(p);
  if (width == 2) return psx_load16(p);
  return *p;
}

void store_width(uint8_t* p, uint32_t value, uint32_t width) {
  if (width == 4) {
    psx_store32(p, value);
  } else if (width == 2) {
    psx_store16(p, uint16_t(value));
  } else {
    *p = uint8_t(value);
  }
}

// Width 4 is kept apart because shifting a 32-bit value by 32 is undefined. Width 2 gives the mask
// 0xFFFF, width 1 gives 0xFF.
uint32_t cut(uint32_t value, uint32_t width) { return width == 4 ? value : value & ((1u << (width * 8)) - 1); }

// Subtracts instead of adding offset and width, so a large offset cannot wrap round and pass. The
// first test must come first: it keeps length - offset from going below zero. With length 0
// nothing fits; with length 8, a word fits at offset 4 but not at 6.
bool fits(uint32_t offset, uint32_t width, uint32_t length) { return offset < length && width <= length - offset; }

bool in_extra_window(uint32_t phys) { return phys >= kExtraBase && phys < kExtraBase + kExtraCapacity; }

uint32_t io_read(uint32_t phys, uint32_t width) {
  if (width == 4) return psx_io_read32(phys);
  if (width == 2) return psx_io_read16(phys);
  return psx_io_read8(phys);
}

void io_write(uint32_t phys, uint32_t value, uint32_t width) {
  if (width == 4) {
    psx_io_write32(phys, value);
  } else if (width == 2) {
    psx_io_write16(phys, value);
  } else {
    psx_io_write8(phys, value);
  }
}

// Every physical address that is not main RAM.
uint32_t read_outside_ram(uint32_t phys, uint32_t width) {
  // The tests run from low to high addresses after the extra window, which is taken out first, and
  // each relies on the earlier ones having returned. The subtraction of kExp1Base, for instance,
  // cannot wrap because lower addresses have already left with 0.
  const ExpansionRegions& x = psx_expansion;
  if (in_extra_window(phys)) return fits(phys - kExtraBase, width, x.extra_length) ? load_width(x.extra + (phys - kExtraBase), width) : 0;
  if (phys < kExp1Base) return 0;
  if (fits(phys - kExp1Base, width, x.exp1_length)) return load_width(x.exp1 + (phys - kExp1Base), width);
  // Reached when the access does not fit the expansion's present length, so an absent expansion
  // reads as all ones: 0xFF for a byte, 0xFFFF for a halfword.
  if (phys < kScratchpadBase) return cut(0xFFFFFFFF, width);  // open bus
  if (phys < kScratchpadBase + kScratchpadBytes) return load_width(m.scratchpad + (phys - kScratchpadBase), width);
  if (phys >= kIoBase && phys < kIoEnd) return io_read(phys, width);
  if (phys >= kBiosRomBase && phys < kBiosRomBase + kBiosRomBytes) return load_width(m.bios_rom + (phys - kBiosRomBase), width);
  return 0;
}

inline uint32_t bus_read(uint32_t address, uint32_t width) {
  if (address < 0xC0000000) [[likely]] {
    // Drops the segment bits, so 0x80001000 and 0xA0001000 both become 0x1000.
    uint32_t phys = address & 0x1FFFFFFF;
    if (phys < kRamStoreBytes) [[likely]] {
      // The RAM window may be larger than the RAM itself; the mask folds the mirrors onto it. With
      // a mask of 0x1FFFFF, 0x200010 reads offset 0x10.
      uint32_t p = phys & m.ram_mask;
      uint32_t v = load_width(m.ram + p, width);
      // The trace gets the folded offset, so mirrors of one word are reported alike. It sits here
      // so that reads through the psx_mem_bus functions are noted as well as context reads.
      if (width == 4 && dbg_ram_read_trace_armed) [[unlikely]] debug_hooks.dbg_ram_read_note(p, v);
      return v;
    }
    return read_outside_ram(phys, width);
  }
  // From 0xC0000000 up only the cache control register answers, and only to a word read; the rest
  // gives 0.
  return width == 4 && address == kCacheControlAddress ? m.cache_control : 0;
}

// A store while the cache is isolated updates the cache tags, and the
// scratchpad when cache control routes it there; memory is untouched.
void isolated_store(uint32_t address, uint32_t value, uint32_t width) {
  psx_icache_isolated_store(m.cache_control, address, value);
  // The scratchpad takes the bytes only when bit 7 is set and bit 0 is clear. They go in low byte
  // first and each address wraps at 1 KB: the word 0x11223344 at 0x3FE puts 0x44 and 0x33 at 0x3FE
  // and 0x3FF, then 0x22 and 0x11 at 0 and 1.
  if ((m.cache_control & 0x80) && !(m.cache_control & 1)) {
    for (uint32_t i = 0; i < width; ++i) m.scratchpad[(address + i) & 0x3FF] = uint8_t(value >> (8 * i));
  }
}

// Rounds down to a word and folds into RAM, so the load stays inside the buffer for whatever p
// comes in.
uint32_t ram_word(uint32_t p) { return psx_load32(m.ram + (p & m.ram_mask & ~3u)); }
uint32_t rom_word(uint32_t offset) { return psx_load32(m.bios_rom + offset); }

// Recognises a block by the words around p: p itself must still hold 0x4000, and its neighbours
// must match too. It has to run before the store, since the store replaces the 0x4000 it looks
// for.
bool card_event_block_delivered(uint32_t p) {
  uint32_t mode = ram_word(p + 4);
  return ram_word(p - 4) == 0xF0000011 && ram_word(p) == 0x4000 && ram_word(p + 8) == 0x2000 &&
         (mode == 0x4 || mode == 0x100 || mode == 0x200 || mode == 0x2000 || mode == 0x8000);
}

}  // namespace

// Word stores that the SCPH-1001 BIOS code still makes to the first RAM words
// (and, when asked, to delivered memory-card event blocks) after the game has
// started would corrupt it: they are dropped.
bool psx_mem_stray_store(uint32_t p, uint32_t value) {
  // Until the game's entry is reached these stores are the BIOS's normal work and must go through.
  if (!psx_exec_entry_reached()) return false;
  uint32_t pc = last_store_pc;
  // The PC alone does not prove who stores, as a game may load its own code at that address. The
  // instruction in RAM must still equal the ROM word it was copied from.
  if (p <= 0xF && pc == 0x00000F00) return psx_scph1001_active() && ram_word(0xF00) == rom_word(0x10A00);
  if (p == 0) {
    switch (pc) {
      case 0x80012434: case 0x800125AC: case 0xBFC04E90: case 0xBFC04EF0: case 0xBFC05164: case 0xBFC0D634:
        return true;
      case 0x80056EB4: case 0x800585E4: case 0x80058788: case 0x80059C50:
        // Maps the PC to its place in ROM for the same comparison: 0x80056EB4 gives 0x26EB4 +
        // 0x18000 = 0x3EEB4.
        return psx_scph1001_active() && ram_word(pc & 0x1FFFFFFF) == rom_word(pc - 0x80030000 + 0x18000);
      default:
        return false;
    }
  }
  static constinit VarnlodeV4::EnvSwitch evcb_protect{"PSX_KELP_CARD_EVCB_PROTECT", EnvSwitchStyle::on_if_one};
  // The bounds on p keep the neighbour reads in range: p - 4 does not go below 0, and p + 8
  // reaches 0x7FFFFF at most. The cheap comparisons come before the switch and the memory reads.
  return pc == 0x00001CE4 && p >= 4 && p <= 0x7FFFF7 && value == 0x2000 && evcb_protect.enabled() &&
         psx_scph1001_active() && ram_word(0x1CE4) == rom_word(0x117E4) && card_event_block_delivered(p);
}

void psx_mem_ram_store_notes(uint32_t p, uint32_t value, uint32_t width) {
  if (diag_ram_store_watchers) {
    // A DMA write is charged to the PC held in dma_activity when there is one; last_store_pc would
    // name an unrelated CPU store.
    uint32_t pc = dma_activity.depth > 0 && dma_activity.pc != 0 ? dma_activity.pc : last_store_pc;
    diagnostics_hooks.diag_parity_note_write(p, width, pc);
    diagnostics_hooks.diag_card_write_probe(p, cut(value, width), uint8_t(width));
  }
  // The first 64 KB are noted on every store that gets here, without asking whether the page is
  // watched.
  if (p <= 0xFFFF) psx_mem_note_low_store(p);
  psx_mem_text_guard_note_store(p, value, width);
  psx_mem_note_page_store(p, width);
}

namespace {

// DMA and host code write words behind the precision tracker's back: their
// records no longer describe them.
void drop_precision(uint32_t address) {
  // Only RAM and scratchpad words are invalidated; stores to other places return without touching
  // the tracker.
  const uint32_t phys = address & 0x1FFFFFFF;
  if (address < 0xC0000000 && (phys < kRamStoreBytes || (phys >= kScratchpadBase && phys < kScratchpadBase + kScratchpadBytes))) {
    pgxp_shadow_invalidate_word(address);
  }
}

void bus_write(uint32_t address, uint32_t value, uint32_t width) {
  // Isolation is tested before any decoding, so while it lasts a store reaches neither RAM, nor
  // the cache control register, nor a device.
  if (psx_mem_cache_isolated()) {
    ++m.bus_store_count;
    psx_recorder_note_isolated_store();
    isolated_store(address, value, width);
    return;
  }
  // The two depth counters tell DMA and host stores apart from the CPU's own, whose records are
  // left alone here.
  if (pgxp_cpu_tracking && (dma_activity.depth > 0 || m.host_store_depth > 0)) [[unlikely]] drop_precision(address);
  // RAM stores leave for their own path with the address not yet folded by ram_mask, unlike the
  // read side.
  if (address < 0xC0000000 && (address & 0x1FFFFFFF) < kRamStoreBytes) {
    psx_mem_bus_store_ram(address & 0x1FFFFFFF, value, width);
    return;
  }
  ++m.bus_store_count;
  if (width == 4 && address == kCacheControlAddress) {
    m.cache_control = value;
    return;
  }
  if (address >= 0xC0000000) return;
  uint32_t phys = address & 0x1FFFFFFF;
  ExpansionRegions& x = psx_expansion;
  if (in_extra_window(phys)) {
    if (fits(phys - kExtraBase, width, x.extra_length)) store_width(x.extra + (phys - kExtraBase), value, width);
    return;
  }
  if (phys < kExp1Base) return;
  // What fits no branch is dropped silently: expansion addresses past the fitted length, gaps, and
  // the BIOS ROM, which has no branch because it is read-only.
  if (fits(phys - kExp1Base, width, x.exp1_length)) {
    store_width(x.exp1 + (phys - kExp1Base), value, width);
  } else if (phys >= kScratchpadBase && phys < kScratchpadBase + kScratchpadBytes) {
    store_width(m.scratchpad + (phys - kScratchpadBase), value, width);
  } else if (phys >= kIoBase && phys < kIoEnd) {
    io_write(phys, value, width);
  }
}

// A data shard being recorded notes the guest's own word and halfword accesses.
bool shard_notes_access() { return overlay_datashard_recording && !psx_irq_in_exception(); }

// 1 while a recorded bus access runs: the accesses it makes itself are not
// recorded.
uint8_t recorder_guard = 0;

bool recording_applies() {
  // DMA accesses stay out of the recording, and so do those made under the guard.
  return psx_recorder_mode == kRecorderRecord && !recorder_guard && dma_activity.depth == 0;
}

[[gnu::noinline]] uint32_t recorded_read(uint32_t address, uint32_t width) {
  // In replay the recorder supplies the value and the bus is not read, so device registers do not
  // see the access.
  if (psx_recorder_mode == kRecorderReplay) return psx_recorder_read(address, width, 0);
  if (width != 1 && shard_notes_access() && dma_activity.depth == 0) {
    overlay_hooks.overlay_datashard_note_read(address, width);
  }
  if (!recording_applies()) return bus_read(address, width);
  recorder_guard = 1;
  uint32_t value = bus_read(address, width);
  recorder_guard = 0;
  // A read made inside an exception still happens on the bus but leaves no record.
  if (!psx_irq_in_exception()) psx_recorder_read(address, width, value);
  return value;
}

uint32_t context_read(uint32_t address, uint32_t width) {
  // Returns before the shard note below, which is why recorded_read makes that note itself.
  if (psx_recorder_mode) [[unlikely]] return recorded_read(address, width);
  if (width != 1 && shard_notes_access() && dma_activity.depth == 0) {
    overlay_hooks.overlay_datashard_note_read(address, width);
  }
  return bus_read(address, width);
}

// The write's bus part when the recorder is on: compared and dropped while
// replaying; recorded first, then stored under the guard while recording.
[[gnu::noinline]] void recorded_write(uint32_t address, uint32_t value, uint32_t width) {
  if (!recording_applies()) return bus_write(address, value, width);
  if (!psx_irq_in_exception()) psx_recorder_write(address, width, value);
  recorder_guard = 1;
  bus_write(address, value, width);
  recorder_guard = 0;
}

// The order decides who sees a store. The pre-store hook sees every one, with its value uncut. A
// render pass then takes the store away from the recorder, the shard notes and the bus, and replay
// takes it before the shard notes.
void context_write(uint32_t address, uint32_t value, uint32_t width) {
  if (overlay_pre_store_hook) overlay_pre_store_hook(address, value);
  if (psx_scheduler.renderpass_active) {
    psx_mem_renderpass_store(address, cut(value, width), width);
    return;
  }
  if (psx_recorder_mode == kRecorderReplay) [[unlikely]] {
    psx_recorder_write(address, width, value);
    return;
  }
  if (width != 1 && overlay_datashard_recording) {
    // A DMA write during a shard recording poisons it instead of being noted as one of the guest's
    // own accesses.
    if (dma_activity.depth > 0) {
      overlay_hooks.overlay_datashard_poison_dma();
    } else if (!psx_irq_in_exception()) {
      overlay_hooks.overlay_datashard_note_write(address, width);
    }
  }
  if (psx_recorder_mode) [[unlikely]] return recorded_write(address, value, width);
  bus_write(address, value, width);
}

}  // namespace

// These go straight to the bus: no pre-store hook, render-pass diversion, recorder or shard note,
// unlike the context functions that follow.
uint32_t psx_mem_bus_read32(uint32_t address) { return bus_read(address, 4); }
uint32_t psx_mem_bus_read16(uint32_t address) { return bus_read(address, 2); }
void psx_mem_bus_write32(uint32_t address, uint32_t value) { bus_write(address, value, 4); }
void psx_mem_bus_write16(uint32_t address, uint32_t value) { bus_write(address, value, 2); }
void psx_mem_bus_write8(uint32_t address, uint32_t value) { bus_write(address, value, 1); }

uint32_t psx_mem_read32(uint32_t address) { return context_read(address, 4); }
uint32_t psx_mem_read16(uint32_t address) { return context_read(address, 2); }
uint32_t psx_mem_read8(uint32_t address) { return context_read(address, 1); }
void psx_mem_write32(uint32_t address, uint32_t value) { context_write(address, value, 4); }
void psx_mem_write16(uint32_t address, uint32_t value) { context_write(address, value, 2); }
void psx_mem_write8(uint32_t address, uint32_t value) { context_write(address, value, 1); }

uint32_t psx_mem_read32_untimed(uint32_t address) { return psx_mem_read32(address); }
uint32_t psx_mem_read16_untimed(uint32_t address) { return psx_mem_read16(address); }
uint32_t psx_mem_read8_untimed(uint32_t address) { return psx_mem_read8(address); }

void psx_mem_host_write32(uint32_t address, uint32_t value) {
  // A counter instead of a flag, so that a host store made inside another leaves the outer one
  // still marked. The store takes the full context path, and bus_write reads the depth to drop
  // precision records.
  ++m.host_store_depth;
  psx_mem_write32(address, value);
  --m.host_store_depth;
}

void psx_mem_host_write16(uint32_t address, uint32_t value) {
  ++m.host_store_depth;
  psx_mem_write16(address, value);
  --m.host_store_depth;
}

void psx_mem_host_write8(uint32_t address, uint32_t value) {
  ++m.host_store_depth;
  psx_mem_write8(address, value);
  --m.host_store_depth;
}

void psx_mem_renderpass_store(uint32_t address, uint32_t value, uint32_t width) {
  if (address < 0xC0000000) {
    uint32_t phys = address & 0x1FFFFFFF;
    ExpansionRegions& x = psx_expansion;
    // Expansion memory is handled here and does not go to the filter, whose StoreFilter has no
    // field for it. The store is made only if journalling its pages succeeds; otherwise it is
    // dropped. The first argument selects the region: 1 for the extra window, 0 for the expansion.
    if (in_extra_window(phys) && fits(phys - kExtraBase, width, x.extra_length)) {
      if (psx_mem_journal_pages(1, phys - kExtraBase, width)) store_width(x.extra + (phys - kExtraBase), value, width);
      return;
    }
    if (phys >= kExp1Base && fits(phys - kExp1Base, width, x.exp1_length)) {
      if (psx_mem_journal_pages(0, phys - kExp1Base, width)) store_width(x.exp1 + (phys - kExp1Base), value, width);
      return;
    }
  }
  StoreFilter filter = {m.ram, m.ram_size, m.scratchpad, kScratchpadBytes, 0, psx_io_write_sized};
  // The isolated store is carried out first and absorbed is set, so the filter knows that it must
  // not be performed again.
  if (psx_mem_cache_isolated()) {
    isolated_store(address, value, width);
    filter.absorbed = 1;
  }
  renderpass_hooks.renderpass_filter_store(&filter, address, value, width);
}
