// Key normalisation and search over a BIOS module's table.
#include "core/mem/mem.h"
#include "recompiled/recompiled.h"

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kRamMirrorsEnd = 0x800000;
constexpr uint32_t kRomSpanMask = 0x1FF80000;
constexpr uint32_t kKseg0 = 0x80000000;
constexpr uint32_t kKseg1 = 0xA0000000;

bool in_window(uint32_t value, uint32_t lo, uint32_t bytes) { return value - lo < bytes; }

}  // namespace

uint32_t rec_bios_table_key(const BiosModuleTables& module, uint32_t pc) {
  uint32_t key = pc & kPhysicalMask;
  if (key < kRamMirrorsEnd) key &= psx_memory_map.ram_mask;
  uint32_t kernel_bytes = module.kernel_ram_hi - module.kernel_ram_lo;
  if (in_window(key, module.kernel_rom_phys, kernel_bytes)) return key - module.kernel_rom_phys + module.kernel_ram_lo;
  if (in_window(key, module.shell_ram_lo, module.shell_ram_bytes)) {
    return key - module.shell_ram_lo + module.shell_rom_phys;
  }
  return key;
}

const BiosTableEntry* rec_bios_table_find(const BiosModuleTables& module, uint32_t key) {
  int64_t lo = 0;
  int64_t hi = int64_t(module.entry_count) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    uint32_t mid_key = module.entries[mid].key;
    if (mid_key == key) return &module.entries[mid];
    if (mid_key > key) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

uint32_t rec_bios_canonical_address(const BiosModuleTables& module, uint32_t key) {
  if (key >= module.kernel_ram_lo && key < module.kernel_ram_hi) return key;
  if (in_window(key, module.shell_rom_phys, module.shell_ram_bytes)) {
    return key - module.shell_rom_phys + module.shell_ram_lo + kKseg0;
  }
  if ((key & kRomSpanMask) == kBiosRomBase) return key | kKseg1;
  return 0;
}
