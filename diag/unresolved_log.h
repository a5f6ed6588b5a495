// Dispatch targets without translated code: the newest 65536 in a ring and
// up to 1024 distinct physical targets counted, for the last-run report.
// Written by the emulation thread only.
#pragma once

#include <cstdint>

struct DiagUnresolvedRecord {
  uint64_t seq;  // the total before this record
  uint32_t target;
  uint32_t physical;
  uint32_t ra;
  uint32_t a0;
  uint32_t a1;
  uint32_t frame;
};

void diag_unresolved_dispatch_note(uint32_t target, uint32_t physical, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t diag_unresolved_dispatch_total();
DiagUnresolvedRecord diag_unresolved_dispatch_get(uint64_t index);
// How many distinct physical targets were counted, and the count of one (0
// when it was never seen or the table was full).
uint32_t diag_unresolved_distinct_count();
uint64_t diag_unresolved_target_count(uint32_t physical);
