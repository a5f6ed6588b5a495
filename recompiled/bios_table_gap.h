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
  uint64_t place = 0;  // the entry just past the gap; 0 when none is kept
};

inline bool bios_table_gap_holds(const BiosModuleTables& module, const BiosTableGap& gap, uint32_t key) {
  const uint64_t place = gap.place;
  return place != 0 && place < module.entry_count && module.entries[place - 1].key < key &&
         key < module.entries[place].key;
}
