// The identity of the translated code linked in: its tables' guest-side
// words (addresses, code ranges, windows), never host pointers, so every run
// of one build agrees and a build with other generated code differs.
#include "core/core.h"
#include "recompiled/recompiled.h"

namespace {

template <typename T>
uint32_t chain(uint32_t crc, const T& value) {
  return psx_crc32_update(crc, reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

uint32_t compute() {
  uint32_t crc = 0xFFFFFFFFu;
  const BiosModuleTables& bios = rec_bios_module_tables;
  crc = chain(crc, bios.entry_count);
  for (uint64_t i = 0; i < bios.entry_count; ++i) crc = chain(crc, bios.entries[i].key);
  const uint32_t bios_windows[] = {bios.kernel_ram_lo,  bios.kernel_ram_hi,    bios.kernel_rom_phys,
                                   bios.shell_ram_lo,   bios.shell_ram_bytes, bios.shell_rom_phys};
  crc = chain(crc, bios_windows);
  const GameModuleTables& game = rec_game_module;
  const uint32_t game_words[] = {game.text_base, game.text_bytes, game.entry_count, game.range_count};
  crc = chain(crc, game_words);
  for (uint32_t i = 0; i < game.entry_count; ++i) {
    const GameEntry& e = game.entries[i];
    const uint32_t words[] = {e.guest_pc, e.resume_pc, e.first_range, e.range_count};
    crc = chain(crc, words);
  }
  for (uint32_t i = 0; i < game.range_count; ++i) {
    const uint32_t words[] = {game.ranges[i].guest_start, game.ranges[i].length};
    crc = chain(crc, words);
  }
  crc = chain(crc, rec_cps_mode);
  return ~crc;
}

}  // namespace

uint32_t rec_modules_identity() {
  static const uint32_t identity = compute();
  return identity;
}
