// The table key of a guest pc, inline for the dispatch loop, which asks it
// for every transfer; rec_bios_table_key is the same for everyone else.
#pragma once

#include <cstdint>

#include "core/mem/mem.h"
#include "recompiled/module_tables.h"

inline uint32_t bios_table_key_of(const BiosModuleTables& module, uint32_t pc) {
  constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
  constexpr uint32_t kRamMirrorsEnd = 0x800000;
  uint32_t key = pc & kPhysicalMask;
  if (key < kRamMirrorsEnd) key &= psx_memory_map.ram_mask;
  if (key - module.kernel_rom_phys < module.kernel_ram_hi - module.kernel_ram_lo) {
    return key - module.kernel_rom_phys + module.kernel_ram_lo;
  }
  if (key - module.shell_ram_lo < module.shell_ram_bytes) return key - module.shell_ram_lo + module.shell_rom_phys;
  return key;
}
