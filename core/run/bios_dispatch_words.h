// The words of the BIOS module's dispatch loop that the machine reads and
// sets: the loop's counters and the BIOS-call hook slot it asks first.
#pragma once

#include <cstdint>

struct GuestContext;

struct RecBiosDispatchCounters {
  uint64_t bail_first;      // the loop set the shadow-escape flag
  uint64_t bail_resolved;   // a nested loop consumed it at its own stop pc
  uint64_t bail_flattened;  // the outermost loop cleared it and continued
  uint64_t static_hits;
};
extern RecBiosDispatchCounters rec_bios_dispatch_counters;

// The BIOS-call hook slot: 1 when the call at the physical pc was handled.
using RecBiosCallHook = int32_t (*)(GuestContext* ctx, uint32_t physical_pc);
extern RecBiosCallHook rec_bios_call_hook;
// The slot's one writer.
void rec_bios_set_call_hook(RecBiosCallHook hook);
