// A miss of a BIOS module's table, kept beside the dispatch loop that made
// it: most transfers go to the game's own functions, whose keys all fall in
// the one gap between the kernel's keys and the ROM's, so the next such miss
// is proved by the gap's two neighbours alone instead of a search. The proof
// reads the table asked, so another table, or one changed in place, is never
// answered from a stale gap: its keys no longer enclose the key and it is
// searched again.
#pragma once

#include <cstdint>

#include "recompiled/module_tables.h"

struct BiosTableGap {
  // The entry just past the gap, never 0 (no neighbour below); none kept is
  // past every table's end, so one compare with the count tests both.
  static constexpr uint64_t kNone = UINT64_MAX;
  uint64_t place = kNone;
};

inline bool bios_table_gap_holds(const BiosModuleTables& module, const BiosTableGap& gap, uint32_t key) {
  const uint64_t place = gap.place;
  return place < module.entry_count && module.entries[place - 1].key < key && key < module.entries[place].key;
}
