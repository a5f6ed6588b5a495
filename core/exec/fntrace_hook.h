// The function-entry hook's common path, inline for the BIOS module's
// dispatch loop, which runs it before every transfer: the entry ring's store
// and a few tested words. Everything else is out of line; psx_fntrace_hook
// is the same hook for everyone else.
#pragma once

#include <cstdint>

#include "core/exec/exec.h"
#include "core/hooks/mods.h"
#include "core/run/bios_dispatch_words.h"
#include "core/timing/scheduler.h"

// What the common path reads and writes.
struct FnEntryWords {
  FnEntryRecord entries[kFnEntryRecords];
  uint64_t entry_seq;
  uint64_t last_escape_count;  // the loop's bail_flattened at the last entry
  uint32_t last_sp;
  uint32_t work;  // the kFnEntryWork bits (exec.h)
};
extern FnEntryWords psx_fntrace_entry_words;

// The hook while the mods' members are registered, and the steps after the
// entry ring when one of them has work.
void psx_fntrace_entry_with_mods(GuestContext* ctx, uint32_t pc);
void psx_fntrace_finish_entry(GuestContext* ctx, uint32_t pc, uint32_t ra, uint32_t sp);

// The record at `now`, which is psx_sched_now().
[[gnu::always_inline]] inline void psx_fntrace_append_entry_at(uint64_t now, uint32_t pc, uint32_t ra, uint32_t sp) {
  FnEntryWords& w = psx_fntrace_entry_words;
  w.entries[w.entry_seq++ & (kFnEntryRecords - 1)] = {now, pc, ra, sp};
}
[[gnu::always_inline]] inline void psx_fntrace_append_entry(uint32_t pc, uint32_t ra, uint32_t sp) {
  psx_fntrace_append_entry_at(psx_sched_now(), pc, ra, sp);
}

// Whether the steps after the entry ring have nothing to do for an entry
// past the vector addresses: the stack stays in its 64 KB region, no new
// escape, and `work` (the work bits, or a word that holds them) is 0: no
// parity trace, no waiting entry trigger and no trace asked for.
[[gnu::always_inline]] inline bool psx_fntrace_quiet_entry_past_vectors(uint32_t sp, uint32_t work) {
  const FnEntryWords& w = psx_fntrace_entry_words;
  return (((sp ^ w.last_sp) >> 16) | work) == 0 && rec_bios_dispatch_counters.bail_flattened == w.last_escape_count;
}
// The same for any pc, with the work bits: an entry at a vector address
// freezes the traces.
[[gnu::always_inline]] inline bool psx_fntrace_quiet_entry(uint32_t pc, uint32_t sp) {
  return psx_fntrace_quiet_entry_past_vectors(sp, psx_fntrace_entry_words.work) &&
         (pc & 0x1FFFFFFF) >= kFnEntryVectorEnd;
}

[[gnu::always_inline]] inline void psx_fntrace_hook_inline(GuestContext* ctx, uint32_t pc) {
  if (mod_function_entry_registered) [[unlikely]] return psx_fntrace_entry_with_mods(ctx, pc);
  const uint32_t ra = ctx->gpr[31];
  const uint32_t sp = ctx->gpr[29];
  psx_fntrace_append_entry(pc, ra, sp);
  if (!psx_fntrace_quiet_entry(pc, sp)) [[unlikely]] psx_fntrace_finish_entry(ctx, pc, ra, sp);
}
