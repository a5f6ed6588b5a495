// Return mismatches ("bails"): translated calls that came back to a pc or
// stack pointer other than their call site's, counted per (site, pc) for
// the freeze heartbeat. Written by the emulation thread, read without a lock.
#pragma once

#include <cstdint>

struct StallPair {
  uint32_t site_ra;
  uint32_t wild_pc;
  uint32_t site_sp;
  uint32_t guest_sp;
  uint64_t count;
  uint32_t frame;
  uint8_t used;
};

struct StallFirstMismatch {
  uint32_t site_ra, wild_pc, site_sp, guest_sp, frame;
  uint8_t in_exception;
  uint8_t latched;
};

void diag_stall_pair_note(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
// The used entry with the highest count (ties: the first in table order);
// false when the table is empty. distinct: keys seen.
bool diag_stall_pair_hottest(StallPair* hottest, uint32_t* distinct);
StallFirstMismatch diag_stall_first_mismatch();
