// The test of a quiet call (exec.h) and the loop's road that it stands for.
#pragma once

#include <cstdint>

#include "core/exec/exec.h"
#include "core/exec/fntrace_hook.h"
#include "core/exec/kept_calls.h"
#include "core/exec/quiet_handoff.h"
#include "core/timing/irq_service.h"

// Whether the loop, given pc as the next transfer from a function it
// entered on its plain road, would do no more than the entry ring's record
// and the plain road's entry of pc's kept call: pc is not the stop, nothing
// in the quiet word (no mod, BIOS-call hook, escape, handler, entry-hook work
// or closed plain road) keeps the calls off, the entry hook has nothing else
// to do, no pump is due and the kept call holds. The caller saw the quiet
// calls open, with the modes and the dispatch depth that the plain road's
// entry had: every other entry into translated code closes them, and every
// writer of those words puts them back before the code that saw them goes
// on. That entry found the depth within the limit, so only a closed road
// can refuse it now; and a kept call's pc lies past the vector addresses.
[[gnu::always_inline]] inline bool psx_exec_quiet_transfer(const GuestContext* ctx, uint32_t pc) {
  const uint32_t off = uint32_t(pc == psx_exec_quiet.stop_pc) | psx_exec_quiet_off;
  if (!psx_fntrace_quiet_entry_past_vectors(ctx->gpr[29], off) ||
      psx_exec_stats.dirty_ram_insns > psx_exec_pump_look_beyond) {
    return false;
  }
  return psx_exec_kept_call_holds(psx_exec_kept_call_slot(pc), pc);
}

// The loop's road for such a transfer when the entry's interrupt check is
// plain too: the entry ring's record, the check, and the kept call's resume
// pc in the context. The kept call then, or false with nothing done. A plain
// check leaves nothing in the batch and no attached count, so the counter is
// the record's cycle.
[[gnu::always_inline]] inline const KeptCall* psx_exec_quiet_enter(GuestContext* ctx, uint32_t pc) {
  if (!psx_exec_quiet_transfer(ctx, pc) || !psx_irq_moved_check_plain(ctx, pc)) return nullptr;
  psx_fntrace_append_entry_at(psx_scheduler.cycle, pc, ctx->gpr[31], ctx->gpr[29]);
  const KeptCall& kept = psx_exec_kept_call_slot(pc);
  ctx->pc = kept.resume_pc;
  psx_exec_quiet.entered = pc;
  return &kept;
}
