// The memory map's storage, its reset with the BIOS load, RAM size and peek.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exec/interp.h"
#include "core/mem/mem.h"
#include "core/zero_fill.h"
#include "platform/print.h"

namespace {
// The full 8 MB exists whichever size is selected, so a size change moves only the mask and leaves
// the RAM pointer valid.
alignas(64) uint8_t ram_store[kRamStoreBytes];
alignas(64) uint8_t bios_rom_store[kBiosRomBytes];
// The SR the bus reads while no context runs, so that its stores need no
// null test.
constexpr uint32_t kNoContextSr = 0;
}  // namespace

GuestMemoryMap psx_memory_map = {
    .ram = ram_store,
    .ram_size = kRam2MB,
    .ram_mask = kRam2MB - 1,
    .sr = &kNoContextSr,
    .bios_rom = bios_rom_store,
};

void psx_mem_use_2mb_ram() { psx_memory_map.select_8mb = 0; }

// Stores any nonzero flag as 1 and reports 1 in every case; size and mask stay as they are until
// psx_mem_apply_ram_size runs.
int32_t psx_mem_set_8mb_ram(int32_t flag) {
  psx_memory_map.select_8mb = flag != 0;
  return 1;
}

void psx_mem_apply_ram_size() {
  GuestMemoryMap& m = psx_memory_map;
  m.ram_size = m.select_8mb ? kRamStoreBytes : kRam2MB;
  // Both sizes are powers of two, so size - 1 works as a wrap mask: with 2 MB it is 0x1FFFFF, and
  // offset 0x200010 lands on 0x10.
  m.ram_mask = m.ram_size - 1;
  psx_mem_code_verdicts_changed();
  psx_interp_forget_ready_words();  // words beyond the old size now need capturing
}

uint32_t psx_mem_ram_size() { return psx_memory_map.ram_size; }
int32_t psx_mem_ram_is_8mb() { return psx_memory_map.ram_size > kRam2MB; }
uint8_t* psx_mem_ram() { return psx_memory_map.ram; }
uint8_t* psx_mem_scratchpad() { return psx_memory_map.scratchpad; }
// Keeps the pointer, not the value, so the caller's word must outlive its use here; null goes back
// to the constant 0.
void psx_mem_set_sr_pointer(const uint32_t* sr) { psx_memory_map.sr = sr ? sr : &kNoContextSr; }
uint32_t psx_mem_read_sr() { return *psx_memory_map.sr; }
uint32_t psx_mem_bios_checksum() { return psx_memory_map.bios_wordsum; }
void psx_mem_clear_ram_head() { std::memset(psx_memory_map.ram, 0, 16); }

void psx_mem_reset_and_load_bios(const char* path) {
  GuestMemoryMap& m = psx_memory_map;
  psx_mem_apply_ram_size();
  // Clears the whole store even in 2 MB mode, so a later switch to 8 MB finds no bytes from before
  // the reset.
  memory_zero(m.ram, kRamStoreBytes);
  std::memset(m.scratchpad, 0, sizeof m.scratchpad);
  std::memset(m.mem_control, 0, sizeof m.mem_control);
  m.ram_size_reg = 0;
  m.i_stat = 0;
  m.i_mask = 0;
  psx_mem_page_bitmaps_reset();
  psx_mem_kernel_bless_reset();

  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    platform_print_stderr("FATAL: cannot open BIOS file: %s\n", path);
    std::exit(1);
  }
  // A longer file passes, with only its first kBiosRomBytes bytes used; a shorter one ends the
  // process.
  size_t got = std::fread(m.bios_rom, 1, kBiosRomBytes, f);
  std::fclose(f);
  if (got < kBiosRomBytes) {
    platform_print_stderr("FATAL: BIOS file %s is %zu bytes (expected %d)\n", path, got, int(kBiosRomBytes));
    std::exit(1);
  }
  uint32_t sum = 0;
  // The sum wraps modulo 2^32.
  for (uint32_t i = 0; i < kBiosRomBytes; i += 4) sum += psx_load32(m.bios_rom + i);
  m.bios_wordsum = sum;
}

// Reads an aligned word from RAM, scratchpad or BIOS directly, with no cycles charged; on a 0
// return, *out is untouched.
int32_t psx_mem_peek32(uint32_t address, uint32_t* out) {
  if (address >= 0xC0000000 || (address & 3)) return 0;
  const GuestMemoryMap& m = psx_memory_map;
  // Dropping the segment bits makes 0x80010000 and 0xA0010000 both 0x00010000.
  uint32_t phys = address & 0x1FFFFFFC;
  uint32_t v;
  if (phys < kRamStoreBytes) {
    v = psx_load32(m.ram + (phys & m.ram_mask));
  } else if (phys >= kScratchpadBase && phys < kScratchpadBase + kScratchpadBytes) {
    v = psx_load32(m.scratchpad + (phys - kScratchpadBase));
  } else if (phys >= kBiosRomBase && phys < kBiosRomBase + kBiosRomBytes) {
    v = psx_load32(m.bios_rom + (phys - kBiosRomBase));
  } else {
    return 0;
  }
  if (out) *out = v;
  return 1;
}
