// Key normalisation and search over a BIOS module's table.
#include "core/mem/mem.h"
#include "recompiled/bios_table_gap.h"
#include "recompiled/bios_table_key.h"
#include "recompiled/recompiled.h"

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kRomSpanMask = 0x1FF80000;
constexpr uint32_t kKseg0 = 0x80000000;
constexpr uint32_t kKseg1 = 0xA0000000;

bool in_window(uint32_t value, uint32_t lo, uint32_t bytes) { return value - lo < bytes; }

// Where `key` sits in the table: the first entry whose key is not below it.
uint64_t lower_bound(const BiosModuleTables& module, uint32_t key) {
  uint64_t lo = 0;
  uint64_t hi = module.entry_count;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (module.entries[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Dispatch asks about the same few keys again and again, most of them the
// game's own functions that the BIOS table does not hold: each thread keeps
// where each recent key sat. A remembered place is proved against the table
// asked (its neighbours' keys) before it answers, so it can never be stale.
struct RecentFind {
  uint32_t key;
  uint64_t place;
};
constexpr uint32_t kRecentFinds = 64;
thread_local RecentFind recent_finds[kRecentFinds];

bool place_proved(const BiosModuleTables& module, uint32_t key, uint64_t place) {
  if (place > module.entry_count) return false;
  if (place > 0 && module.entries[place - 1].key >= key) return false;
  return place == module.entry_count || module.entries[place].key >= key;
}

}  // namespace

uint32_t rec_bios_table_key(const BiosModuleTables& module, uint32_t pc) { return bios_table_key_of(module, pc); }

namespace {

uint64_t recent_place(const BiosModuleTables& module, uint32_t key) {
  RecentFind& recent = recent_finds[(key >> 2) % kRecentFinds];
  if (recent.key != key || !place_proved(module, key, recent.place)) recent = {key, lower_bound(module, key)};
  return recent.place;
}

const BiosTableEntry* entry_at(const BiosModuleTables& module, uint32_t key, uint64_t place) {
  return place < module.entry_count && module.entries[place].key == key ? &module.entries[place] : nullptr;
}

}  // namespace

const BiosTableEntry* rec_bios_table_find(const BiosModuleTables& module, uint32_t key) {
  return entry_at(module, key, recent_place(module, key));
}

const BiosTableEntry* rec_bios_table_find_noting_gap(const BiosModuleTables& module, uint32_t key,
                                                     BiosTableGap* gap) {
  const uint64_t place = recent_place(module, key);
  const BiosTableEntry* entry = entry_at(module, key, place);
  // Past either end there are no two neighbours to prove a miss by.
  if (!entry && place != 0 && place < module.entry_count) gap->place = place;
  return entry;
}

uint32_t rec_bios_canonical_address(const BiosModuleTables& module, uint32_t key) {
  if (key >= module.kernel_ram_lo && key < module.kernel_ram_hi) return key;
  if (in_window(key, module.shell_rom_phys, module.shell_ram_bytes)) {
    return key - module.shell_rom_phys + module.shell_ram_lo + kKseg0;
  }
  if ((key & kRomSpanMask) == kBiosRomBase) return key | kKseg1;
  return 0;
}
