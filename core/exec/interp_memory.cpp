// The interpreter's instruction fetch and its timed halfword and word reads.
#include "core/exec/interp_internal.h"
#include "core/mem/mem.h"
#include "debug/debug.h"

namespace {

// Plain RAM reads are allowed while nothing has to see the access.
inline bool direct_ram_read(uint32_t address) {
  return address < 0xC0000000 && (address & 0x1FFFFFFF) < kRamStoreBytes && !overlay_datashard_recording &&
         !dbg_ram_read_trace_armed;
}

}  // namespace

uint32_t psx_interp_fetch_word(uint32_t address) {
  uint32_t phys = address & 0x1FFFFFFC;
  if (phys < kRamStoreBytes) return psx_load32(psx_memory_map.ram + (phys & psx_memory_map.ram_mask));
  uint32_t word = 0;
  psx_mem_peek32(address & ~3u, &word);
  return word;
}

uint32_t psx_interp_load16(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
  if (!direct_ram_read(address)) return psx_mem_read16_timed(ctx, address, target, reg_mask);
  psx_load_delay_step(ctx, address, 2, target, reg_mask);
  return psx_load16(psx_memory_map.ram + (address & psx_memory_map.ram_mask & ~1u));
}

uint32_t psx_interp_load32(GuestContext* ctx, uint32_t address, uint32_t target, uint32_t reg_mask) {
  if (!direct_ram_read(address)) return psx_mem_read32_timed(ctx, address, target, reg_mask);
  psx_load_delay_step(ctx, address, 4, target, reg_mask);
  return psx_load32(psx_memory_map.ram + (address & psx_memory_map.ram_mask & ~3u));
}
