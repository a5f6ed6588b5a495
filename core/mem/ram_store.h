// The RAM end of the bus's store path, inline so that the interpreter's
// stores to plain RAM take the same path without the generic dispatch.
#pragma once

#include <cstdint>

#include "core/mem/mem.h"
#include "core/run/run.h"
#include "core/timing/timing.h"
#include "devices/devices.h"
#include "overlay/overlay.h"
#include "savestate/savestate.h"

// Word stores the bus drops (bus.cpp). Only a store to the first 16 bytes
// of RAM or one made by the instruction at 0x1CE4 can be one.
bool psx_mem_stray_store(uint32_t p, uint32_t value);
inline bool psx_mem_may_be_stray_store(uint32_t p) { return p <= 0xF || last_store_pc == 0x00001CE4; }

inline bool psx_mem_cache_isolated() {
  const GuestMemoryMap& m = psx_memory_map;
  return m.sr && (*m.sr & kSrIsolateCache) && dma_activity.depth == 0 && m.host_store_depth == 0;
}

// The notes every RAM store makes, then the store itself.
inline void psx_mem_ram_store(uint32_t p, uint32_t value, uint32_t width) {
  GuestMemoryMap& m = psx_memory_map;
  uint32_t pc = dma_activity.depth > 0 && dma_activity.pc != 0 ? dma_activity.pc : last_store_pc;
  diag_parity_note_write(p, width, pc);
  diag_card_write_probe(p, width == 4 ? value : value & ((1u << (width * 8)) - 1), uint8_t(width));
  if (p <= 0xFFFF) psx_mem_note_low_store(p);
  psx_mem_text_guard_note_store(p, value, width);
  psx_mem_note_page_store(p, width);
  if (width == 4) {
    psx_store32(m.ram + p, value);
  } else if (width == 2) {
    psx_store16(m.ram + p, uint16_t(value));
  } else {
    m.ram[p] = uint8_t(value);
  }
}

// A bus store below 8 MB of physical space that is known not to meet cache
// isolation: counted, stray word stores dropped, then the RAM store.
inline void psx_mem_bus_store_ram(uint32_t phys, uint32_t value, uint32_t width) {
  GuestMemoryMap& m = psx_memory_map;
  ++m.bus_store_count;
  uint32_t p = phys & m.ram_mask;
  if (width == 4 && psx_mem_may_be_stray_store(p) && psx_mem_stray_store(p, value)) return;
  psx_mem_ram_store(p, value, width);
}

// True when a context store of `width` bytes at `address` goes through
// nothing but the bus's RAM path: no pre-store hook, render pass, data-shard
// note or cache isolation, and the address in main RAM.
inline bool psx_mem_context_store_is_plain_ram(uint32_t address, uint32_t width) {
  return address < 0xC0000000 && (address & 0x1FFFFFFF) < kRamStoreBytes && !overlay_pre_store_hook &&
         !psx_scheduler.renderpass_active && (width == 1 || !overlay_datashard_recording) && !psx_mem_cache_isolated();
}
