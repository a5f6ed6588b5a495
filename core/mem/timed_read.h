// The timed loads' main-RAM path, inline for the interpreter and translated
// code: the load's scoreboard step and RAM access charge, then RAM itself.
// Every other address, and RAM while something has to see the access, goes
// through the out-of-line timed reads, which do the same for RAM.
#pragma once

#include <cstdint>

#include "core/mem/mem.h"
#include "debug/debug.h"
#include "overlay/overlay.h"

// True when a context read of `kWidth` bytes at `address` is a plain RAM
// read: a data-shard recording notes halfword and word reads, the debug RAM
// read trace word reads.
template <uint32_t kWidth>
[[gnu::always_inline]] inline bool psx_mem_read_is_plain_ram(uint32_t address) {
  if (address >= 0xC0000000 || (address & 0x1FFFFFFF) >= kRamStoreBytes) return false;
  if (kWidth != 1 && overlay_datashard_recording) return false;
  return kWidth != 4 || !dbg_ram_read_trace_armed;
}

[[gnu::always_inline]] inline uint32_t psx_mem_read8_timed_inline(GuestContext* ctx, uint32_t address, uint32_t target,
                                                                  uint32_t reg_mask) {
  if (!psx_mem_read_is_plain_ram<1>(address)) [[unlikely]] return psx_mem_read8_timed(ctx, address, target, reg_mask);
  psx_load_delay_step_ram(ctx, target, reg_mask);
  return psx_memory_map.ram[address & psx_memory_map.ram_mask];
}

// Halfword and word addresses are aligned: guest code raises an address
// error before a misaligned load gets here.
[[gnu::always_inline]] inline uint32_t psx_mem_read16_timed_inline(GuestContext* ctx, uint32_t address, uint32_t target,
                                                                   uint32_t reg_mask) {
  if (!psx_mem_read_is_plain_ram<2>(address)) [[unlikely]] return psx_mem_read16_timed(ctx, address, target, reg_mask);
  psx_load_delay_step_ram(ctx, target, reg_mask);
  return psx_load16(psx_memory_map.ram + (address & psx_memory_map.ram_mask & ~1u));
}

[[gnu::always_inline]] inline uint32_t psx_mem_read32_timed_inline(GuestContext* ctx, uint32_t address, uint32_t target,
                                                                   uint32_t reg_mask) {
  if (!psx_mem_read_is_plain_ram<4>(address)) [[unlikely]] return psx_mem_read32_timed(ctx, address, target, reg_mask);
  psx_load_delay_step_ram(ctx, target, reg_mask);
  return psx_load32(psx_memory_map.ram + (address & psx_memory_map.ram_mask & ~3u));
}
